#pragma once
// The program's threads. Every thread the program makes is made here, and a thread that cannot be
// made (no room left in the address space for its stack, too many threads) is an error the caller
// reports, not an exception.

#include <cstddef>
#include <functional>
#include <memory>

#include "common/result.hpp"

namespace vornak {

class Thread {
 public:
  // Runs `work` on a new thread named `name` (the system keeps the first 15 bytes), with a stack of
  // `stack_bytes`, or of the system's default size (the stack limit) when it is 0. Fails with the
  // system's text ("Resource temporarily unavailable (os error 11)") when the thread cannot be
  // made; `work` has not run then. An exception that leaves `work` ends the program.
  static Result<Thread> start(const char* name, std::function<void()> work, std::size_t stack_bytes = 0);

  Thread() noexcept;  // no thread
  // Waits for the thread when it has been neither joined nor detached.
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;

  bool joinable() const noexcept;
  void join();
  // Lets the thread run on by itself; it ends with its work.
  void detach();

  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
};

// Runs `work` on a new thread named `name` with a stack of `stack_bytes`, and waits for it to end;
// an exception that leaves `work` comes out here. Fails with the system's text ("Resource
// temporarily unavailable") when the thread cannot be created; `work` has not run then.
Result<void> run_on_big_stack_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vornak
