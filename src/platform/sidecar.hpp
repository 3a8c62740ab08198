#pragma once
// Running the programs that ship beside the main program (FFmpeg, shrinkle) and other child programs.
//
// A child is started with an argument list (never through a shell), without a copy of the
// program's memory (it shares it until its exec, as with vfork), with every signal at its default
// and none blocked; its standard input is /dev/null (nothing is ever written
// to it, so a child that reads it sees its end at once), its standard output and error are pipes,
// and no other descriptor of ours reaches it. Output arrives as lines, split at a line feed or a
// carriage return (the terminator stays at the end of the line; "\r\n" counts as one terminator).
// The lines of one stream arrive in the order they were written, and the termination comes after
// every line of both streams. The child is always reaped, also when nobody reads its events any
// more.
//
// A child dies with the program: it gets SIGKILL when the program ends in any way, SIGKILL of the
// program included. The kernel sends that signal when the thread that started the child ends, so
// children are started from threads that live as long as the program: the runtime's threads (which
// end only after every child of theirs has been reaped) or the main thread.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/os_error.hpp"

namespace vornak {

// A process id of the system.
using ProcessId = std::int64_t;

struct CommandEvent {
  enum class Kind { stdout_line, stderr_line, error, terminated };
  Kind kind;
  std::string data;           // the line's bytes, or the error text
  std::optional<int> code;    // terminated: the exit code; absent when a signal ended the child
  std::optional<int> signal;  // terminated by this signal
};

// The event stream of a started child.
class ChildEvents {
 public:
  ChildEvents() = default;
  ChildEvents(ChildEvents&&) noexcept = default;
  ChildEvents& operator=(ChildEvents&&) noexcept = default;
  ~ChildEvents();

  // The next event, or nothing at the end of the stream (after the termination).
  asio::awaitable<std::optional<CommandEvent>> next();

  // The child's process id.
  ProcessId pid() const;

  struct State;

 private:
  friend class SidecarCommand;
  std::shared_ptr<State> state_;
};

// What a program that ran to its end left behind. The streams are the delivered lines, each without
// its terminator and followed by one line feed.
struct CommandOutput {
  std::optional<int> code;
  std::optional<int> signal;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

class SidecarCommand {
 public:
  SidecarCommand(std::filesystem::path program, asio::any_io_executor executor)
      : program_(std::move(program)), executor_(std::move(executor)) {}

  SidecarCommand& arg(std::string a) {
    args_.push_back(std::move(a));
    return *this;
  }
  SidecarCommand& args(const std::vector<std::string>& list) {
    args_.insert(args_.end(), list.begin(), list.end());
    return *this;
  }

  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }

  // Starts the program; its events arrive through the returned stream.
  Result<ChildEvents> spawn() const;
  // Runs the program to its end and collects its output; fails only when it cannot be started.
  asio::awaitable<Result<CommandOutput>> output() const;

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  asio::any_io_executor executor_;
};

// Starts a program found on PATH with its standard input and output on /dev/null and its standard
// error inherited, does not wait for it, and reaps it in the background when it ends. Nothing of the
// runtime waits for it, and a runtime shutdown leaves it running (the executor is not used for the
// wait). Unlike a sidecar it does not die with the program: an opener may still be starting the
// file manager or the browser when the program ends. Fails with the system's text when the program
// cannot be started, or when no thread can be made to reap it (then it is not started).
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                            asio::any_io_executor executor);

// How a detached program ended: its exit code (absent when a signal ended it), the signal, and the
// start of what it wrote on its standard error while it ran.
struct DetachedEnd {
  std::optional<int> code;
  std::optional<int> signal;
  std::string stderr_bytes;
};
using DetachedEndHandler = std::function<void(const DetachedEnd& end)>;

// spawn_detached, but its standard error goes to a pipe that the reaping thread reads while the
// program runs, and `on_end` is called on that thread when it has ended (nothing of the runtime
// waits for it either). Output written after the program ended, by children that kept its
// standard error, is not waited for.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                            asio::any_io_executor executor, DetachedEndHandler on_end);

// The error of a start refused because the runtime is shutting down.
inline constexpr std::string_view shutting_down_text = "The program is shutting down";

// Ends the children started (with SidecarCommand::spawn) on the executors of `context`: from now on
// starts fail with shutting_down_text; every running child gets SIGTERM, and any still running
// after `grace` gets SIGKILL. Returns once every one of them has been reaped. The child's event
// stream ends with its termination as usual, so whoever waits for it goes on. Must not be called
// on a thread that the reaping needs (a thread of the context).
void end_children(asio::execution_context& context, std::chrono::milliseconds grace);

}  // namespace vornak
