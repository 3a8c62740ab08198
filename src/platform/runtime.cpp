#include "platform/runtime.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "platform/logging.hpp"
#include "platform/os_error.hpp"
#include "platform/sidecar.hpp"

namespace vornak {
namespace {
std::size_t thread_count(std::size_t wanted) {
  if (wanted) return wanted;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Reports work that ended with an exception; a report that cannot be made (no memory left for
// the line) is dropped.
void report_failed_work(const char* what) noexcept {
  try {
    log::error(log::app, std::string("A task of the runtime failed: ") + what);
  } catch (...) {
  }
}
}  // namespace

Runtime::Runtime(Unstarted, std::size_t threads)
    : thread_count_(thread_count(threads)), io_(static_cast<int>(thread_count_)), busy_(io_.get_executor()) {}

Runtime::Runtime(std::size_t threads) : Runtime(Unstarted{}, threads) {
  if (auto started = start_threads(); !started) throw std::runtime_error(started.error());
}

Runtime::~Runtime() { shutdown(); }

Result<std::unique_ptr<Runtime>> Runtime::start(std::size_t threads) {
  std::unique_ptr<Runtime> runtime;
  try {
    runtime.reset(new Runtime(Unstarted{}, threads));
  } catch (const std::system_error& ex) {  // the I/O context cannot get its descriptors
    return fail("unable to create the task runtime's threads: " + os_error_text(ex.code().value()));
  }
  if (auto started = runtime->start_threads(); !started) return std::move(started).take_error();
  return runtime;
}

Result<void> Runtime::start_threads() {
  threads_.reserve(thread_count_);
  for (std::size_t i = 0; i < thread_count_; ++i) {
    auto thread = Thread::start("vornak-worker", [this] { work(); });
    if (!thread) {
      join();
      return fail("unable to create the task runtime's threads: " + thread.error());
    }
    threads_.push_back(std::move(*thread));
  }
  return {};
}

// Runs the work until there is none left and join() has been asked for. An exception that a piece
// of work lets out reaches this thread's run(); after it the run simply goes on.
void Runtime::work() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& ex) {
      report_failed_work(ex.what());
    } catch (...) {
      report_failed_work("an exception of unknown type");
    }
  }
}

void Runtime::join() {
  std::lock_guard lock(join_mutex_);
  busy_.reset();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void Runtime::shutdown(std::chrono::milliseconds grace) {
  end_children(io_, grace);
  join();
}

}  // namespace vornak
