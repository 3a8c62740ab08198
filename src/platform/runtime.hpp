#pragma once
// The task runtime: a pool of worker threads on which command tasks run as C++20 coroutines.
// Child-process pipes are serviced by the same pool, so a task waiting for a program's output is
// suspended and holds no thread.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>

namespace vornak {

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  // Two threads at least, one per core otherwise.
  explicit Runtime(std::size_t threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return pool_.get_executor(); }
  // Waits until every task has ended (the pool runs out of work), then stops the threads.
  void join() { pool_.join(); }

 private:
  asio::thread_pool pool_;
};

}  // namespace vornak
