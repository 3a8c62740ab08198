#pragma once
// A file descriptor that is closed when its owner goes, opening a file to append to, and writing a
// whole buffer to a descriptor.

#include <filesystem>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace vornak {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and gives the close's own error number (0 when none).
  int close();

 private:
  int fd_ = -1;
};

// The descriptor of the process's standard output.
inline constexpr int standard_output_fd = 1;

// Opens the file for writing at its end, creating it (mode 0644, less the umask) when it is
// missing. Errors are the system's short texts ("Permission denied").
Result<UniqueFd> open_for_appending(const std::filesystem::path& path);

// Writes every byte, retrying after interruptions. Gives 0, or the error number of the write that
// failed (a write that accepts nothing counts as EIO); the rest of the bytes is then not written.
int write_all(int fd, std::string_view bytes);

}  // namespace vornak
