#pragma once
// The task runtime: a pool of worker threads on which command tasks run as C++20 coroutines.
// Child-process pipes are serviced by the same pool, so a task waiting for a program's output is
// suspended and holds no thread.
//
// Threads: tasks, their continuations and everything they call (a call's settle, the listeners of
// the events a task emits) run on the pool's worker threads, never on the thread that created the
// runtime. The worker threads live until join() or shutdown().
//
// Failures: a coroutine task that ends with an exception ends alone (whoever started it decides
// what to do with it; the command dispatcher settles the call with its text). Work posted to the
// runtime that throws (an allocation failure among them) ends there: the exception is logged and
// the worker thread goes on with the next piece of work; it never ends the program.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "platform/thread.hpp"

namespace vornak {

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  // How long a running child program has to end after SIGTERM before it gets SIGKILL.
  static constexpr std::chrono::milliseconds default_grace{2000};

  // Two threads at least, one per core otherwise. Throws std::runtime_error with start()'s text
  // when a thread cannot be created (the threads made so far are stopped first); start() gives that
  // as an error instead.
  explicit Runtime(std::size_t threads = 0);
  // The runtime, or "unable to create the task runtime's threads: {os error}".
  static Result<std::unique_ptr<Runtime>> start(std::size_t threads = 0);
  // Shuts down with the default grace.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }

  // Waits until every task has ended (the pool runs out of work), then stops the threads. Child
  // programs are waited for, not ended.
  void join();

  // Ends the program's work promptly, for the end of the process (the last window closed, a
  // termination signal): child programs started on this runtime get SIGTERM, and SIGKILL when they
  // are still running after `grace`; every one is reaped. The tasks that waited for them see them
  // end and finish with an error, so their calls settle; new child programs are refused ("The
  // program is shutting down"). Returns once every task has ended and the threads have stopped;
  // then the process may exit. The openers of folders and addresses (spawn_detached) are left
  // running and not waited for. Safe to call more than once and from several threads, but not
  // from a thread of the runtime itself (a task, a settle or a listener).
  void shutdown(std::chrono::milliseconds grace = default_grace);

 private:
  struct Unstarted {};
  Runtime(Unstarted, std::size_t threads);
  // Makes the worker threads; when one cannot be made, stops those made so far.
  Result<void> start_threads();
  void work();

  std::size_t thread_count_;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> busy_;  // until join()
  std::vector<Thread> threads_;
  std::mutex join_mutex_;
};

}  // namespace vornak
