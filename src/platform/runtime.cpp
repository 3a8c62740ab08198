#include "platform/runtime.hpp"

#include <algorithm>
#include <thread>

#include "platform/sidecar.hpp"

namespace vornak {
namespace {
std::size_t thread_count(std::size_t wanted) {
  if (wanted) return wanted;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t threads) : pool_(thread_count(threads)) {}
Runtime::~Runtime() { shutdown(); }

void Runtime::join() {
  std::lock_guard lock(join_mutex_);
  pool_.join();
}

void Runtime::shutdown(std::chrono::milliseconds grace) {
  end_children(pool_, grace);
  join();
}

}  // namespace vornak
