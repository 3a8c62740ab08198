#include "settings/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/sidecar.hpp"
#include "platform/unique_fd.hpp"

namespace vornak::file_io {
namespace {

namespace fs = std::filesystem;

Error os_failure(int error_number) { return fail(os_error_text(error_number)); }

// Creates a new, empty file beside `target` that no one else uses; the process's umask applies.
Result<std::pair<UniqueFd, fs::path>> create_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                                 "." + std::to_string(counter++) + ".tmp");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair<UniqueFd, fs::path>(UniqueFd(fd), std::move(candidate));
    if (errno != EEXIST) return os_failure(errno);
  }
  return os_failure(EEXIST);
}

// Makes the rename itself durable. The new contents are already in place when this runs, so a
// failure (some file systems cannot flush a folder) is not reported.
void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return os_failure(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> replace_file_contents(const fs::path& path, std::string_view bytes) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return os_failure(ec.value());
  }

  // The file must be writable as it stands: a rename alone would replace a read-only file.
  mode_t mode = 0;
  bool existed = false;
  {
    UniqueFd existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (existing.valid()) {
      struct stat st {};
      if (::fstat(existing.get(), &st) != 0) return os_failure(errno);
      mode = st.st_mode & 07777;
      existed = true;
    } else if (errno != ENOENT) {
      return os_failure(errno);
    }
  }

  auto created = create_sibling(target);
  if (!created) return std::move(created).take_error();
  auto& [fd, temp] = *created;
  auto abandon = [&temp](Error e) -> Result<void> {
    ::unlink(temp.c_str());
    return e;
  };

  if (existed && ::fchmod(fd.get(), mode) != 0) return abandon(os_failure(errno));
  if (int e = write_all(fd.get(), bytes); e != 0) return abandon(os_failure(e));
  if (::fsync(fd.get()) != 0) return abandon(os_failure(errno));
  if (int e = fd.close(); e != 0) return abandon(os_failure(e));
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(os_failure(errno));
  flush_folder(target.parent_path());
  return {};
}

}  // namespace vornak::file_io
