/*
 * Wraps pthreads. Each thread gets a heap Job with its name and work; the new thread takes the Job
 * over, names itself, runs the work and frees the Job. start_job makes the thread, with an
 * optional stack size, and hands the Job over only when creation succeeds. Thread keeps the
 * pthread_t in a Handle whose presence alone means joinable, and join, detach and destruction drop
 * it. run_on_big_stack_thread takes the same path but joins at once and carries any exception
 * back.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "platform/os_error.hpp"

namespace vornak {

// Allocated only when a thread exists; joinable tests whether the Handle is present, never the
// pthread_t.
struct Thread::Handle {
  pthread_t thread;
};

namespace {

struct Job {
  const char* name;
  std::function<void()> work;
};

// The unique_ptr frees the Job when work returns. name is read here on the new thread, so the
// caller's string must still be valid at that point.
void* run_job(void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  ::pthread_setname_np(::pthread_self(), job->name);
  job->work();
  return nullptr;
}

// Starts `job` on a new thread (which then owns it); gives pthread_create's error number, and keeps
// `job` when it fails.
int start_job(pthread_t& thread, std::unique_ptr<Job>& job, std::size_t stack_bytes) {
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  // A stack size of 0 keeps the attribute's default. A size the system refuses, such as one below
  // its minimum, fails here before any thread is made.
  int rc = stack_bytes ? ::pthread_attr_setstacksize(&attr, stack_bytes) : 0;
  if (rc == 0) rc = ::pthread_create(&thread, &attr, run_job, job.get());
  ::pthread_attr_destroy(&attr);
  // The Job passes to run_job only on success; otherwise the caller's unique_ptr still holds it
  // and frees the work, which never ran.
  if (rc == 0) (void)job.release();
  return rc;
}

}  // namespace

Result<Thread> Thread::start(const char* name, std::function<void()> work, std::size_t stack_bytes) {
  auto job = std::make_unique<Job>(Job{name, std::move(work)});
  Thread made;
  made.handle_ = std::make_unique<Handle>();
  if (int rc = start_job(made.handle_->thread, job, stack_bytes); rc != 0) return fail(os_error_text(rc));
  return made;
}

Thread::Thread() noexcept = default;

Thread::~Thread() {
  if (joinable()) join();
}

Thread::Thread(Thread&& other) noexcept = default;

// The thread this object already holds is joined before the other's is taken, so assigning over a
// running thread waits for it.
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

bool Thread::joinable() const noexcept { return handle_ != nullptr; }

void Thread::join() {
  if (!handle_) return;
  ::pthread_join(handle_->thread, nullptr);
  handle_.reset();
}

void Thread::detach() {
  if (!handle_) return;
  ::pthread_detach(handle_->thread);
  handle_.reset();
}

Result<void> run_on_big_stack_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work) {
  std::exception_ptr failure;
  // The lambda captures work and failure by reference; they outlive the thread because the join
  // below comes before this function returns.
  auto job = std::make_unique<Job>(Job{name, [&work, &failure] {
                                         try {
                                           work();
                                         } catch (...) {
                                           failure = std::current_exception();
                                         }
                                       }});
  pthread_t thread;
  if (int rc = start_job(thread, job, stack_bytes); rc != 0) return fail(std::strerror(rc));
  ::pthread_join(thread, nullptr);
  // The exception is stored on the worker and rethrown only after the join, when the worker can no
  // longer write failure.
  if (failure) std::rethrow_exception(failure);
  return {};
}

}  // namespace vornak
