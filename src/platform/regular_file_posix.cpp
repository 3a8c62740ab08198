#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace vornak::file_io {
namespace {

// The machine's memory in bytes (the most there is when the system does not say).
std::uintmax_t memory_size() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return UINTMAX_MAX;
  return static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(page_size);
}

// Why `st` is not a file to read, or nothing.
Result<void> refuse_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(not_regular_file_text));
  return {};
}

}  // namespace

Result<RegularFile> open_regular_file(const std::filesystem::path& path, OpenFault* failure) {
  auto failed = [&](OpenFault where, Error error) {
    if (failure) *failure = where;
    return error;
  };
  auto at_open = [&](int error_number) {
    const bool denied = error_number == EACCES || error_number == EPERM;
    return failed(denied ? OpenFault::denied : OpenFault::not_opened, fail(os_error_text(error_number)));
  };

  // A FIFO or a device is refused before it is opened: opening one can wait, or do something.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return at_open(errno);
  if (auto kind = refuse_kind(st); !kind) return failed(OpenFault::refused, std::move(kind).take_error());
  // The path may name something else by now; opening without O_NONBLOCK would wait on a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return at_open(errno);
  if (::fstat(fd.get(), &st) != 0) return failed(OpenFault::failed, fail(os_error_text(errno)));
  if (auto kind = refuse_kind(st); !kind) return failed(OpenFault::refused, std::move(kind).take_error());
  // A regular file is read as usual (a file under a mandatory lock would otherwise give EAGAIN).
  if (int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return RegularFile{std::move(fd), static_cast<std::uintmax_t>(st.st_size)};
}

Result<std::size_t> read_at(const UniqueFd& fd, char* buffer, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd.get(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path, bool* open_failed) {
  auto after_open = [&](Error error) {
    if (open_failed) *open_failed = false;
    return error;
  };
  OpenFault failure = OpenFault::failed;
  auto file = open_regular_file(path, &failure);
  if (!file) {
    if (open_failed) *open_failed = failure == OpenFault::not_opened || failure == OpenFault::denied;
    return std::move(file).take_error();
  }
  const UniqueFd& fd = file->fd;

  // The whole file is held at once: one larger than the memory is refused before anything is
  // allocated, and an allocation that fails refuses the file instead of ending the program.
  const std::uintmax_t size = file->size;
  std::string out;
  if (size > memory_size() || size > out.max_size()) return after_open(fail(std::string(too_large_text)));
  try {
    out.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return after_open(fail(os_error_text(errno)));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    // What the file holds beyond the size it had (it is growing, or its size is not known
    // beforehand, as with the files of /proc).
    if (got == size) {
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return after_open(fail(os_error_text(errno)));
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
      }
    }
  } catch (const std::bad_alloc&) {
    return after_open(fail(std::string(too_large_text)));
  }
  return out;
}

}  // namespace vornak::file_io
