#include "platform/graphics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vornak {
namespace {

// Mesa reads the variable as a boolean: any value but "0", "n", "no", "f" and "false" (in any case)
// asks for software drawing.
bool software_asked() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (!value || !*value) return false;
  std::string_view v(value);
  for (std::string_view no : {"0", "false", "no", "n", "f"}) {
    if (v.size() == no.size() &&
        std::equal(v.begin(), v.end(), no.begin(), [](char a, char b) { return (a | 0x20) == b; }))
      return false;
  }
  return true;
}

}  // namespace

bool gpu_drawing_available(const std::filesystem::path& devices) {
  if (software_asked()) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace vornak
