/*
 * Opens a file's containing folder, or the path itself otherwise, with the system opener; a failed
 * file check leaves the path as given.
 */
#include "commands/open_folder.hpp"

#include <filesystem>
#include <system_error>

#include "common/path_rules.hpp"
#include "platform/opener.hpp"

namespace vornak {

Result<void> open_folder(const std::string& path, asio::any_io_executor executor) {
  std::string folder = path;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    if (auto parent = path_parent(path, host_path_style())) folder = std::string(*parent);
  }
  return open_with_system(folder, std::move(executor));
}

}  // namespace vornak
