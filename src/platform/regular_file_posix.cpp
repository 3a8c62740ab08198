#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace vornak::file_io {
namespace {

// Why `st` is not a file to read, or nothing.
Result<void> refuse_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(not_regular_file_text));
  return {};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, bool* open_failed) {
  auto at_open = [&](int error_number) {
    if (open_failed) *open_failed = true;
    return fail(os_error_text(error_number));
  };
  auto after_open = [&](Error error) {
    if (open_failed) *open_failed = false;
    return error;
  };

  // A FIFO or a device is refused before it is opened: opening one can wait, or do something.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return at_open(errno);
  if (auto kind = refuse_kind(st); !kind) return after_open(std::move(kind).take_error());
  // The path may name something else by now; opening without O_NONBLOCK would wait on a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return at_open(errno);
  if (::fstat(fd.get(), &st) != 0) return after_open(fail(os_error_text(errno)));
  if (auto kind = refuse_kind(st); !kind) return after_open(std::move(kind).take_error());
  // A regular file is read as usual (a file under a mandatory lock would otherwise give EAGAIN).
  if (int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return after_open(fail(os_error_text(errno)));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace vornak::file_io
