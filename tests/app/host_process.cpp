/*
 * Starts a program with its three standard streams on pipes and drives it from a test.
 * run_with_input writes a fixed input while it drains stdout and stderr in one poll loop, so a
 * child blocked on a full output pipe and a parent blocked on writing input cannot wait on each
 * other; then it reaps the child. ProcessSession keeps the pipes open across calls. send writes to
 * stdin, wait_for_output and wait_until read until a condition holds or the time is up, and finish
 * closes stdin, drains both streams (killing the program after the timeout) and reaps it. Both
 * paths ignore SIGPIPE, so writing to a program that has exited gives an error instead of ending
 * the test process.
 */
#include "host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vornak::testing {

namespace {

// The program started with its standard streams on pipes: our ends of stdin, stdout and stderr.
struct Spawned {
  pid_t pid;
  int in, out, err;
};

Spawned spawn_with_pipes(const std::filesystem::path& program, const std::vector<std::string>& environment) {
  int in[2], out[2], err[2];
  // Every pipe end is close-on-exec. The dup2 copies at 0, 1 and 2 do not carry that flag, so the
  // child keeps only those, and its stdin reaches end of file once the parent closes in[1].
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> envp;
  // The child's environment is exactly these strings. The pointers stay valid because environment
  // outlives the posix_spawn call.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid;
  // posix_spawn does not search PATH, so program must be a path to the file.
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  return Spawned{pid, in[1], out[0], err[0]};
}

}  // namespace

ProcessResult run_with_input(const std::filesystem::path& program, const std::string& input,
                             const std::vector<std::string>& environment) {
  const Spawned child = spawn_with_pipes(program, environment);
  const pid_t pid = child.pid;

  ::signal(SIGPIPE, SIG_IGN);
  // With stdin non-blocking, a large input is written in pieces as the child reads it, and the
  // loop keeps draining output in between.
  fcntl(child.in, F_SETFL, O_NONBLOCK);
  ProcessResult result;
  std::size_t written = 0;
  int in_fd = child.in;
  // With no input, stdin closes at once, so a child that reads it sees end of file at the start.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    // A stream at its end leaves the poll (poll skips negative descriptors), or it would report
    // the hang-up again at once.
    pollfd fds[3] = {
        {out_open ? child.out : -1, POLLIN, 0}, {err_open ? child.err : -1, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // The count 2 leaves out the stdin entry once it is closed. A timeout of -1 waits until some
    // stream is ready.
    int n = ::poll(fds, in_fd >= 0 ? 3 : 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // POLLERR and POLLHUP are included so that a child that closed its stdin leads to a write that
    // fails, instead of an endless wait for POLLOUT.
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A hard write error such as EPIPE gives up the rest of the input: it counts as written, so
      // stdin is closed below.
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // At a stream's end poll may report only POLLHUP. The read then returns 0 and the stream is
      // marked closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(child.out);
  ::close(child.err);
  int status = 0;
  // The child is reaped only after both streams reached their end. waitpid blocks until it exits.
  waitpid(pid, &status, 0);
  // exit_code keeps -1 when a signal ended the program.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessSession::ProcessSession(const std::filesystem::path& program, const std::vector<std::string>& environment) {
  const Spawned child = spawn_with_pipes(program, environment);
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = child.pid;
  in_ = child.in;
  out_fd_ = child.out;
  err_fd_ = child.err;
}

// With a zero timeout, finish kills a program whose streams are still open at once, then drains
// and reaps it, so no child outlives the session.
ProcessSession::~ProcessSession() {
  if (pid_ > 0) (void)finish(std::chrono::milliseconds(0));
}

// Writes block here (stdin is not made non-blocking), so this waits until the child has taken the
// text or a write fails. A failure drops the rest silently.
void ProcessSession::send(const std::string& text) {
  std::size_t written = 0;
  while (in_ >= 0 && written < text.size()) {
    ssize_t w = ::write(in_, text.data() + written, text.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

// Reads at most one chunk from each ready stream. It gives true after an EINTR, false on a
// timeout, and otherwise whether any stream is still open. Closed streams have a negative
// descriptor, which poll skips.
bool ProcessSession::read_some(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (n <= 0) return n < 0 && errno == EINTR;
  bool open = false;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? out_fd_ : err_fd_;
    if (fd < 0) continue;
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
        fds[i].fd = -1;
      }
    }
    open |= fd >= 0;
  }
  return open;
}

bool ProcessSession::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
  // Matches anywhere in all stdout read so far, including output read before this call. Stderr is
  // not searched.
  return wait_until([&](const std::string& out) { return out.find(text) != std::string::npos; }, timeout);
}

bool ProcessSession::wait_until(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before any read, so one that already holds returns true without
  // waiting.
  while (!done(out_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Once both streams have ended no more output can come, so waiting longer could not change the
    // answer.
    if (left.count() <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return false;
    // Reads in slices of at most 100 ms so the deadline is checked again. For example, 250 ms
    // gives slices of 100, 100 and 50.
    read_some(std::min(left, std::chrono::milliseconds(100)));
  }
  return true;
}

void ProcessSession::signal(int signal) { ::kill(pid_, signal); }

ProcessResult ProcessSession::finish(std::chrono::milliseconds timeout) {
  // Closing stdin lets a program that reads until end of input finish on its own before the
  // deadline.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // When the deadline passes, the program is killed and given 10 more seconds for its streams to
    // close.
    if (left.count() <= 0) {
      ::kill(pid_, SIGKILL);
      until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      timeout = std::chrono::seconds(10);
      continue;
    }
    read_some(std::min(left, std::chrono::milliseconds(100)));
  }
  ProcessResult result;
  int status = 0;
  waitpid(pid_, &status, 0);
  // pid_ becomes -1 so the destructor does not finish the session a second time.
  pid_ = -1;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // The result holds all output of the session, including what earlier waits already read.
  result.out = out_;
  result.err = err_;
  return result;
}

}  // namespace vornak::testing
