#include "platform/sidecar.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/process_limits.hpp"
#include "platform/thread.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace vornak {

using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

// The children started on the executors of one execution context (one runtime), so that the
// runtime's shutdown can end them. A child's pid stays in the set until the child has been reaped,
// and signals are sent and children reaped under the same lock, so a signal never reaches a reused
// pid.
class ChildTracker : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ChildTracker(asio::execution_context& context) : asio::execution_context::service(context) {}

  static ChildTracker& of(const asio::any_io_executor& executor) {
    return asio::use_service<ChildTracker>(asio::query(executor, asio::execution::context));
  }

  // Runs `start` (which gives 0 and the new pid, or an error number) and tracks the child, unless
  // the context is ending: then nothing starts.
  template <class Start>
  int start(pid_t& pid, Start start) {
    std::lock_guard lock(mutex_);
    if (ending_) return ECANCELED;
    int rc = start(pid);
    if (rc == 0) pids_.insert(pid);
    return rc;
  }

  // Reaps a child that has ended (or waits for it to end) and forgets it.
  int reap(pid_t pid) {
    int status = 0;
    std::lock_guard lock(mutex_);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pids_.erase(pid);
    if (pids_.empty()) idle_.notify_all();
    return status;
  }

  void end(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    ending_ = true;
    for (pid_t pid : pids_) ::kill(pid, SIGTERM);
    if (idle_.wait_for(lock, grace, [&] { return pids_.empty(); })) return;
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    idle_.wait(lock, [&] { return pids_.empty(); });
  }

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<pid_t> pids_;
  bool ending_ = false;
};

asio::execution_context::id ChildTracker::id;

struct ChildEvents::State {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, CommandEvent)>;

  State(asio::any_io_executor ex, pid_t child) : channel(ex, 256), pid(child) {}

  Channel channel;
  pid_t pid;
  std::atomic<bool> abandoned{false};  // the reader of the events has gone
  bool terminated = false;             // the consumer has seen the termination

  // Hands an event to the reader; once the reader has gone, events are dropped.
  awaitable<void> deliver(CommandEvent event) {
    if (abandoned) co_return;
    auto [ec] =
        co_await channel.async_send(asio::error_code{}, std::move(event), asio::experimental::as_tuple(use_awaitable));
    if (ec) abandoned = true;
  }
};

namespace {

struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// How a child starts: its three standard descriptors (-1 keeps ours), whether the program is looked
// up on PATH, and whether it dies with this process.
struct ChildSetup {
  int in = -1, out = -1, err = -1;
  bool search_path = false;
  bool die_with_us = false;
  rlim_t files = 0;  // the child's soft limit of open files; 0 keeps ours
};

// What the new child needs, and where it leaves the error number when its program cannot be run.
struct ChildStart {
  const ChildSetup& setup;
  pid_t parent;
  const char* program;
  char* const* argv;
  int error = 0;
};

// Ends a child whose program cannot be run, after handing the error number to the parent.
[[noreturn]] void give_up(ChildStart& start, int error) {
  start.error = error;
  ::_exit(127);
}

// In the new child, between its start and the exec. It runs on a stack of its own in our memory
// while the thread that started it waits (see start_child): only async-signal-safe calls from here
// on, and nothing of ours is written but `error`.
int become_child(void* data) {
  ChildStart& start = *static_cast<ChildStart*>(data);
  const ChildSetup& setup = start.setup;
  if (setup.die_with_us) {
    // The death signal comes when the thread that started the child ends; the runtime's threads
    // and the program's main thread live as long as the program. A parent that ended before the
    // signal was set up would never send it: then the child does not start at all.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(start, errno);
    if (::getppid() != start.parent) ::_exit(127);
  }
  // Handlers do not survive exec, ignored signals would: every signal starts at its default. (The
  // child has a copy of our handlers, not ours.)
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
  // The three descriptors, first moved out of the way of each other (in the child's own table).
  int fds[3] = {setup.in, setup.out, setup.err};
  for (int& fd : fds)
    if (fd >= 0 && fd <= STDERR_FILENO && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0)
      give_up(start, errno);
  for (int target = 0; target < 3; ++target)
    if (fds[target] >= 0 && ::dup2(fds[target], target) < 0) give_up(start, errno);
  // No other descriptor of ours reaches the program.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    for (rlim_t fd = STDERR_FILENO + 1; fd < files.rlim_cur; ++fd) ::close(static_cast<int>(fd));
  }
  // The open-file limit the program started with, before it raised its own (the child's limits
  // are its own).
  if (setup.files) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > setup.files) {
      files.rlim_cur = setup.files;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setup.search_path)
    ::execvp(start.program, start.argv);
  else
    ::execve(start.program, start.argv, environ);
  give_up(start, errno);
}

// The stack the new child runs on until its exec, with a guard page below it. (The path search of
// execvp keeps a path on the stack.)
class ChildStack {
 public:
  explicit ChildStack(std::size_t argc) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t wanted = 256 * 1024 + argc * sizeof(char*);
    bytes_ = page_ + (wanted + page_ - 1) / page_ * page_;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) {
      error_ = errno;
      return;
    }
    base_ = static_cast<char*>(p);
    if (::mprotect(base_, page_, PROT_NONE) != 0) {
      error_ = errno;
      ::munmap(base_, bytes_);
      base_ = nullptr;
    }
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    if (base_) ::munmap(base_, bytes_);
  }

  // 0, or the error number of a stack that could not be made.
  int error() const { return error_; }
  void* top() const { return base_ + bytes_; }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0, bytes_ = 0;
  int error_ = 0;
};

// Starts the program with an argument list (never through a shell). Gives 0 and the new pid, or
// the error number (also when the program cannot be run: the child's exec failure is reported
// back, and that child is reaped here).
//
// The child shares our memory until its exec, as with vfork, and the starting thread waits until
// then. A copy of our memory (fork) costs the window's large process tens of milliseconds per
// child, and more while the child's exec throws the copy away.
int start_child(pid_t& pid, const std::string& program, const std::vector<std::string>& args, ChildSetup setup) {
  setup.files = static_cast<rlim_t>(open_file_limit_for_children());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildStack stack(argv.size());
  if (stack.error()) return stack.error();
  ChildStart start{setup, ::getpid(), program.c_str(), argv.data()};

  // No handler of ours may run in the child before its signals are reset.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t child = ::clone(become_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int start_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) return start_error;
  // Here the child has either run its program or given up.
  if (start.error == 0) {
    pid = child;
    return 0;
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return start.error;
}

struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

// Waits for the tracked child to end without holding a thread, then reaps it.
awaitable<ExitStatus> wait_for_exit(pid_t pid, ChildTracker& tracker) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, pidfd);
    co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::experimental::as_tuple(use_awaitable));
  } else {
    // Without a pidfd (old kernels) this blocks, which only happens after the child has closed
    // its output; the child is left unreaped, so the tracker may still signal it.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }
  int status = tracker.reap(pid);
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  co_return result;
}

// Reads one output stream, splitting it into lines at "\n", "\r" or "\r\n".
awaitable<void> read_lines(std::shared_ptr<ChildEvents::State> state, asio::posix::stream_descriptor& stream,
                           CommandEvent::Kind kind) {
  std::string line;
  bool after_cr = false;
  char buf[16384];
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(buf), asio::experimental::as_tuple(use_awaitable));
    for (std::size_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (after_cr && c == '\n' && line.empty()) {
        after_cr = false;  // the second half of a "\r\n" whose line has gone out already
        continue;
      }
      after_cr = false;
      line += c;
      if (c == '\n' || c == '\r') {
        after_cr = c == '\r';
        CommandEvent event{kind, std::move(line), {}, {}};
        line.clear();
        co_await state->deliver(std::move(event));
      }
    }
    if (ec) {
      if (ec != asio::error::eof) {
        CommandEvent event{CommandEvent::Kind::error, ec.message(), {}, {}};
        co_await state->deliver(std::move(event));
      }
      break;
    }
  }
  if (!line.empty()) {
    CommandEvent event{kind, std::move(line), {}, {}};
    co_await state->deliver(std::move(event));
  }
}

awaitable<void> pump(std::shared_ptr<ChildEvents::State> state, int out_fd, int err_fd) {
  auto ex = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor out(ex, out_fd), err(ex, err_fd);
  co_await (read_lines(state, out, CommandEvent::Kind::stdout_line) &&
            read_lines(state, err, CommandEvent::Kind::stderr_line));
  ExitStatus status = co_await wait_for_exit(state->pid, ChildTracker::of(ex));
  CommandEvent event{CommandEvent::Kind::terminated, {}, status.code, status.signal};
  co_await state->deliver(std::move(event));
}

std::string strip_terminator(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

ChildEvents::~ChildEvents() {
  if (state_) {
    // Lets a pump that waits to hand over an event go on; it still reaps the child.
    state_->abandoned = true;
    state_->channel.close();
  }
}

ProcessId ChildEvents::pid() const { return state_ ? state_->pid : -1; }

awaitable<std::optional<CommandEvent>> ChildEvents::next() {
  if (!state_ || state_->terminated) co_return std::nullopt;
  auto [ec, event] = co_await state_->channel.async_receive(asio::experimental::as_tuple(use_awaitable));
  if (ec) co_return std::nullopt;
  if (event.kind == CommandEvent::Kind::terminated) state_->terminated = true;
  co_return std::move(event);
}

Result<ChildEvents> SidecarCommand::spawn() const {
  // Nothing is ever written to a child's standard input: it reads the end of its input at once.
  UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(os_error_text(errno));
  auto out = make_pipe();
  if (!out) return std::move(out).take_error();
  auto err = make_pipe();
  if (!err) return std::move(err).take_error();

  pid_t pid = -1;
  ChildSetup setup{in.get(), out->write.get(), err->write.get(), false, true};
  int rc = ChildTracker::of(executor_).start(
      pid, [&](pid_t& started) { return start_child(started, program_.string(), args_, setup); });
  if (rc == ECANCELED) return fail(std::string(shutting_down_text));
  if (rc != 0) return fail(os_error_text(rc));
  out->write.reset();
  err->write.reset();

  auto strand = asio::make_strand(executor_);
  ChildEvents events;
  events.state_ = std::make_shared<ChildEvents::State>(strand, pid);
  asio::co_spawn(strand, pump(events.state_, out->read.release(), err->read.release()), asio::detached);
  return events;
}

awaitable<Result<CommandOutput>> SidecarCommand::output() const {
  auto child = spawn();
  if (!child) co_return std::move(child).take_error();
  CommandOutput result;
  while (auto event = co_await child->next()) {
    switch (event->kind) {
      case CommandEvent::Kind::stdout_line:
        result.stdout_bytes += strip_terminator(std::move(event->data));
        result.stdout_bytes += '\n';
        break;
      case CommandEvent::Kind::stderr_line:
        result.stderr_bytes += strip_terminator(std::move(event->data));
        result.stderr_bytes += '\n';
        break;
      case CommandEvent::Kind::error: break;
      case CommandEvent::Kind::terminated:
        result.code = event->code;
        result.signal = event->signal;
        break;
    }
  }
  co_return result;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                            asio::any_io_executor executor) {
  return spawn_detached(program, args, std::move(executor), nullptr);
}

namespace {

// What the reaper keeps of a detached program's standard error.
constexpr std::size_t detached_stderr_limit = 4096;

void keep_some(std::string& kept, const char* data, std::size_t n) {
  kept.append(data, std::min(n, detached_stderr_limit - std::min(kept.size(), detached_stderr_limit)));
}

// Reads the program's standard error until it ends (its pidfd becomes readable), then takes what is
// left in the pipe without waiting for more.
void collect_until_exit(pid_t pid, int err_fd, std::string& kept) {
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  char buf[4096];
  bool open = true;
  if (pidfd.valid()) {
    for (;;) {
      pollfd fds[2] = {{pidfd.get(), POLLIN, 0}, {open ? err_fd : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) {
        ssize_t n = ::read(err_fd, buf, sizeof buf);
        if (n > 0)
          keep_some(kept, buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
          open = false;
      }
      if (fds[0].revents) break;
    }
    ::fcntl(err_fd, F_SETFL, O_NONBLOCK);
  }
  // Without a pidfd (old kernels): until the end of the stream.
  while (open) {
    ssize_t n = ::read(err_fd, buf, sizeof buf);
    if (n > 0)
      keep_some(kept, buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
}

}  // namespace

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args, asio::any_io_executor,
                            DetachedEndHandler on_end) {
  UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  UniqueFd err_read, err_write;
  if (on_end) {
    auto err = make_pipe();
    if (!err) return std::move(err).take_error();
    err_read = std::move(err->read);
    err_write = std::move(err->write);
  }
  // Reaped by a thread of its own, so that nothing of the runtime waits for it. The thread comes
  // first: a program that nothing would reap is not started. It waits for the program's pid (-1:
  // not started).
  struct Reaping {
    std::promise<pid_t> started;
    std::future<pid_t> pid = started.get_future();
    UniqueFd err;
    DetachedEndHandler on_end;
  };
  auto reaping = std::make_shared<Reaping>();
  reaping->err = std::move(err_read);
  reaping->on_end = std::move(on_end);
  auto reaper = Thread::start("vornak-reaper", [reaping] {
    const pid_t pid = reaping->pid.get();
    if (pid < 0) return;
    DetachedEnd end;
    if (reaping->on_end) collect_until_exit(pid, reaping->err.get(), end.stderr_bytes);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!reaping->on_end) return;
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    reaping->on_end(end);
  });
  if (!reaper) return std::move(reaper).take_error();
  reaper->detach();
  pid_t pid = -1;
  int rc = 0;
  try {
    // Not tied to our life: it may still be starting the file manager or browser when we end.
    rc = start_child(pid, program, args, ChildSetup{null_in.get(), null_out.get(), err_write.get(), true, false});
  } catch (...) {
    reaping->started.set_value(-1);
    throw;
  }
  reaping->started.set_value(rc == 0 ? pid : -1);
  if (rc != 0) return fail(os_error_text(rc));
  err_write.reset();
  return {};
}

void end_children(asio::execution_context& context, std::chrono::milliseconds grace) {
  asio::use_service<ChildTracker>(context).end(grace);
}

}  // namespace vornak
