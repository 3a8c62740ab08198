/*
 * Looks up the process user's home folder in the user database with getpwuid.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

namespace vornak::paths {

std::optional<std::string> account_home_dir() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

}  // namespace vornak::paths
