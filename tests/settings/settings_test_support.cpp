/*
 * Runs the settings tests' process and file helpers. run_in_child forks a child that applies a
 * file-size limit or drops to an unprivileged user, runs a body and sends its text back through a
 * pipe. LockHolder keeps a separate process that takes file locks when it reads line commands over
 * one pipe and answers over another. end(), which the destructor also calls, closes both pipes, so
 * the holder reads end of input and exits. The other functions read file ownership, mode, link
 * count and inode, and build test inputs.
 */
#include "settings_test_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "platform/file_replace.hpp"
#include "platform/signals.hpp"

namespace vornak::testing {

namespace fs = std::filesystem;

// Root passes every permission check, so under root the fixed id 65534 stands in. Otherwise the
// current effective ids are used, and give_to_unprivileged_user then does nothing.
uid_t unprivileged_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t unprivileged_gid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

void give_to_unprivileged_user(const fs::path& path) {
  if (::geteuid() != 0) return;
  // lchown changes a symbolic link itself rather than the file it points to.
  if (::lchown(path.c_str(), unprivileged_uid(), unprivileged_gid()) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to the unprivileged user");
}

namespace {

// Loops because write may take only part of the buffer. A write interrupted by a signal is
// retried, but an error or a zero-byte write ends the loop and drops the rest.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void child_main(int out, const ChildLimits& limits, const std::function<std::string()>& body) {
  // The write signals are ignored first, so passing the limit makes write fail instead of ending
  // the child by SIGXFSZ.
  if (limits.file_size_limit) {
    ignore_write_signals();
    // The soft and hard limits are both set, so the body cannot raise the limit again.
    rlimit limit{*limits.file_size_limit, *limits.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      write_all(out, "child failed: setrlimit");
      ::_exit(1);
    }
  }
  if (limits.unprivileged && ::geteuid() == 0) {
    // Order matters: supplementary groups and the group id must be dropped while still root,
    // because after setuid the process can no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_gid()) != 0 || ::setuid(unprivileged_uid()) != 0) {
      write_all(out, "child failed: cannot drop privileges");
      ::_exit(1);
    }
  }
  // The body runs only after the limits are in place. _exit skips the atexit handlers and static
  // destructors that the child inherits from the parent.
  std::string text = body();
  write_all(out, text);
  ::close(out);
  ::_exit(0);
}

}  // namespace

std::string run_in_child(const ChildLimits& limits, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "child failed: pipe";
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    ::close(fds[0]);
    // child_main never returns, so the child never reaches the parent's code below.
    child_main(fds[1], limits, body);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal or a non-zero exit, such as the setrlimit or privilege failures, adds the
  // failure prefix. For example, exit code 1 shows as status 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed (status " + std::to_string(status) + "): " + text;
  return text;
}

FileFacts file_facts(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot look up " + path.string());
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so modes compare as values like 0644.
  return FileFacts{st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777),
                   static_cast<unsigned long>(st.st_nlink), st.st_ino};
}

void PrintTo(const FileFacts& f, std::ostream* os) {
  *os << "{owner " << f.owner << ", group " << f.group << ", mode " << std::oct << f.mode << std::dec << ", links "
      << f.links << ", inode " << f.inode << "}";
}

pid_t pid_of_ended_process() {
  // The child exits at once and is reaped, so the id names no live process unless the system
  // reuses it.
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) ::_exit(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid;
}

namespace {

// Reads one line (without its newline); false at the end of input.
bool read_line(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    // Reads one byte per call, so no bytes past the newline are taken from the pipe.
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// The lock holder's own loop: each line names a file to lock, an empty line asks for a reply, the
// end of input ends the process.
[[noreturn]] void lock_holder_main(int commands, int replies) {
  std::vector<int> held;
  std::string line;
  // Once any file fails, every later reply is "n".
  bool all_locked = true;
  while (read_line(commands, line)) {
    if (line.empty()) {
      write_all(replies, all_locked ? "y" : "n");
      continue;
    }
    int fd = ::open(line.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes a file that another process already locked fail at once instead of blocking.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) all_locked = false;
    // Each descriptor stays open, so its lock lasts until the process exits.
    held.push_back(fd);
  }
  ::_exit(0);
}

}  // namespace

LockHolder::LockHolder() {
  int commands[2], replies[2];
  // Two pipes: commands go to the holder, and single-byte replies come back.
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(commands[1]);
    ::close(replies[0]);
    lock_holder_main(commands[0], replies[1]);
  }
  ::close(commands[0]);
  ::close(replies[1]);
  commands_ = commands[1];
  replies_ = replies[0];
}

LockHolder::~LockHolder() { end(); }

void LockHolder::lock(const std::vector<fs::path>& files) {
  std::string text;
  for (const auto& f : files) text += f.string() + "\n";
  // The extra newline adds the empty line that asks for a reply. For example, files a and b send
  // "a\nb\n\n".
  write_all(commands_, text + "\n");
  char reply = 0;
  ssize_t n = 0;
  while ((n = ::read(replies_, &reply, 1)) < 0 && errno == EINTR) {
  }
  // A closed pipe and an "n" reply both throw.
  if (n != 1 || reply != 'y') throw std::runtime_error("the lock holder could not lock every file");
}

void LockHolder::end() {
  // After a first end() pid_ is -1, so a second call does nothing.
  if (pid_ <= 0) return;
  ::close(commands_);
  ::close(replies_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order and skips "." and "..", so the names are sorted to
  // make lists comparable.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string deeply_nested_json(std::size_t depth) {
  std::string text;
  // Even levels open an array with a null before the inner value, and odd levels open an object
  // key. Depth 2 gives [null,{"k":0}].
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[null," : "{\"k\":";
  text += "0";
  // Closes in reverse with the matching bracket. Depth 0 gives just 0.
  for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
  return text;
}

// Every key of the older flat format is present, including a null height.
std::string full_legacy_text() {
  return R"({
  "fps": 12.5,
  "width": 640,
  "height": null,
  "resize_enabled": true,
  "resize_dimension": "width",
  "format": "webm",
  "output_location": "custom",
  "custom_folder_path": "/media/clips",
  "max_colors": 128,
  "use_better_colors": true,
  "inf_loop": false,
  "loop_count": 3,
  "matte_alpha": true,
  "matte_alpha_color": "#00ff00",
  "compression": "medium",
  "preserve_colors_per_frame": false,
  "open_gif_folder": false,
  "target_size_enabled": true,
  "target_size_kb": 500,
  "webp_quality": 70,
  "webp_lossless": true,
  "webm_bitrate": 1500,
  "webm_max_bitrate": 3000,
  "webm_bitrate_auto": false,
  "mp4_bitrate": 2500,
  "mp4_max_bitrate": 5000,
  "mp4_bitrate_auto": false
})";
}

}  // namespace vornak::testing
