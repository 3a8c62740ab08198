#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace vornak {
namespace {

struct Job {
  const char* name;
  const std::function<void()>* work;
};

void* run_job(void* data) {
  auto& job = *static_cast<Job*>(data);
  ::pthread_setname_np(::pthread_self(), job.name);
  (*job.work)();
  return nullptr;
}

}  // namespace

Result<void> run_on_big_stack_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work) {
  Job job{name, &work};
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, run_job, &job);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace vornak
