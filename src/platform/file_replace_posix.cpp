#include "platform/file_replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace vornak::file_io {
namespace {

namespace fs = std::filesystem;

Error os_failure(int error_number) { return fail(os_error_text(error_number)); }

// ---- Following symbolic links -------------------------------------------------------------

// The link's own text.
Result<std::string> link_text(const fs::path& link) {
  std::string text(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return os_failure(errno);
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// The path that `path` finally names once every symbolic link at its end is followed; a missing
// entry ends the walk (it is the file to create). A relative link text is taken from the link's
// own folder, as the system does, without folding "..". More than 40 links give "Too many levels
// of symbolic links", as the system would.
Result<fs::path> follow_links(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return os_failure(errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    auto text = link_text(current);
    if (!text) return std::move(text).take_error();
    fs::path next(*text);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return os_failure(ELOOP);
}

// ---- Temporary files ----------------------------------------------------------------------

// Names of the temporary files that this process is writing right now. A temporary file that
// carries this process's id but is not listed was left by an earlier process with the same id.
struct LiveTemps {
  std::mutex mutex;
  std::set<std::string> names;
};
LiveTemps& live_temps() {
  static LiveTemps live;
  return live;
}
void mark_live(const std::string& name) {
  std::lock_guard lock(live_temps().mutex);
  live_temps().names.insert(name);
}
void unmark_live(const std::string& name) {
  std::lock_guard lock(live_temps().mutex);
  live_temps().names.erase(name);
}
bool is_live(const std::string& name) {
  std::lock_guard lock(live_temps().mutex);
  return live_temps().names.count(name) != 0;
}

std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + "."; }

// The writer's process id of a temporary file name ".{name}.{pid}.{n}.tmp" of this target, or 0
// when the name is not one of ours.
pid_t temp_writer(const std::string& name, const std::string& prefix) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  std::string_view middle(name);
  middle = middle.substr(prefix.size(), middle.size() - prefix.size() - suffix.size());
  auto dot = middle.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) return 0;
  auto all_digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  std::string_view pid_text = middle.substr(0, dot), counter_text = middle.substr(dot + 1);
  if (!all_digits(pid_text) || !all_digits(counter_text)) return 0;
  long pid = 0;
  auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc{} || end != pid_text.data() + pid_text.size() || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Removes the temporary files of this target whose writer is gone: the writer's process no longer
// exists (for this process: the file is not one it is writing) and no one holds the file's lock
// (a writer in another process-id namespace does). Everything else is left alone, and a folder
// that may not be changed is simply not cleaned.
void remove_stale_temps(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::string prefix = temp_prefix(target);
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (temp_writer(name, prefix) != 0) candidates.push_back(std::move(name));
    }
    ::closedir(dir);
  }
  for (const auto& name : candidates) {
    const pid_t writer = temp_writer(name, prefix);
    if (writer == ::getpid() ? is_live(name) : process_exists(writer)) continue;
    const fs::path path = folder / name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) continue;
    struct stat opened {
    }, named{};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    // Only the file that was checked, should the name have been reused meanwhile.
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) continue;
    ::unlink(path.c_str());
  }
}

// A new, empty file beside `target` that no one else uses, locked for as long as it is open; the
// process's umask applies. It is listed as live until release_temp.
struct Temp {
  UniqueFd fd;
  fs::path path;
  std::string name;
};

Result<Temp> create_temp(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  const std::string prefix = temp_prefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    fs::path path = target.parent_path() / name;
    mark_live(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Tells a cleaner in another process-id namespace that the writer is alive.
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      return Temp{UniqueFd(fd), std::move(path), std::move(name)};
    }
    int error = errno;
    unmark_live(name);
    if (error != EEXIST) return os_failure(error);
  }
  return os_failure(EEXIST);
}

void discard_temp(Temp& temp) {
  temp.fd.reset();
  ::unlink(temp.path.c_str());
  unmark_live(temp.name);
}

// Makes the rename itself durable. The new contents are already in place when this runs, so a
// failure (some file systems cannot flush a folder) is not reported.
void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// ---- Writing --------------------------------------------------------------------------------

// Writes the whole of `bytes` into the open file itself, keeping its inode, owner and mode.
Result<void> write_in_place(int fd, const struct stat& st, std::string_view bytes) {
  if (!S_ISREG(st.st_mode)) {
    // A device or pipe that the settings file points to takes the bytes as they come.
    if (int e = write_all(fd, bytes); e != 0) return os_failure(e);
    return {};
  }
  const auto new_size = static_cast<off_t>(bytes.size());
  if (new_size > st.st_size) {
    // Reserve the room first: a full disk or a file-size limit then fails here, before the old
    // contents are touched.
    int e = 0;
    do e = ::posix_fallocate(fd, 0, new_size);
    while (e == EINTR);
    if (e != 0) {
      // A file system that cannot reserve room: at least the size limit is checked by growing.
      if (e != EOPNOTSUPP && e != ENOSYS && e != EINVAL && e != EBADF) return os_failure(e);
      if (::ftruncate(fd, new_size) != 0) return os_failure(errno);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return os_failure(errno);
  if (int e = write_all(fd, bytes); e != 0) return os_failure(e);
  if (::ftruncate(fd, new_size) != 0) return os_failure(errno);
  if (::fsync(fd) != 0) return os_failure(errno);
  return {};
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
  auto followed = follow_links(path);
  if (!followed) return std::move(followed).take_error();
  const fs::path& target = *followed;

  remove_stale_temps(target);

  // The file must be writable as it stands: a rename alone would replace a read-only file.
  UniqueFd existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (existing.valid()) {
    if (::fstat(existing.get(), &st) != 0) return os_failure(errno);
  } else if (errno != ENOENT) {
    return os_failure(errno);
  }
  const bool existed = existing.valid();

  // A new file would be another file: another owner, without the other links, or not a regular
  // file at all.
  if (existed && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink > 1))
    return write_in_place(existing.get(), st, bytes);

  auto created = create_temp(target);
  if (!created) {
    // The folder takes no new file; the file itself may still be written.
    if (existed) return write_in_place(existing.get(), st, bytes);
    return std::move(created).take_error();
  }
  Temp& temp = *created;
  auto abandon = [&temp](Error e) -> Result<void> {
    discard_temp(temp);
    return e;
  };

  if (existed) {
    if (::fchmod(temp.fd.get(), st.st_mode & 07777) != 0) return abandon(os_failure(errno));
    struct stat made {};
    if (::fstat(temp.fd.get(), &made) != 0) return abandon(os_failure(errno));
    if (made.st_gid != st.st_gid && ::fchown(temp.fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
      // The new file could not carry the file's group.
      discard_temp(temp);
      return write_in_place(existing.get(), st, bytes);
    }
    // fchown may clear set-id bits; set the mode once more.
    if (made.st_gid != st.st_gid && ::fchmod(temp.fd.get(), st.st_mode & 07777) != 0) return abandon(os_failure(errno));
  }
  if (int e = write_all(temp.fd.get(), bytes); e != 0) return abandon(os_failure(e));
  if (::fsync(temp.fd.get()) != 0) return abandon(os_failure(errno));
  if (int e = temp.fd.close(); e != 0) return abandon(os_failure(e));
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    discard_temp(temp);
    // A file that cannot be renamed over (a mount point, a folder that refuses it) but may be
    // written.
    if (existed) return write_in_place(existing.get(), st, bytes);
    return os_failure(error);
  }
  unmark_live(temp.name);
  flush_folder(target.parent_path());
  return {};
}

}  // namespace vornak::file_io
