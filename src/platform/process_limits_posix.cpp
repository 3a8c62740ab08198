/*
 * Raises the soft open-file limit to the hard limit and remembers, once, the limit the process
 * started with, for child programs. check_address_space probes the address-space limit by
 * reserving an inaccessible mapping and releasing it at once.
 */
#include "platform/process_limits.hpp"

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>

#include "platform/os_error.hpp"

namespace vornak {
namespace {
// 0 means the limit was never raised.
std::atomic<unsigned long long> children_limit{0};
}  // namespace

Result<void> raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return fail(os_error_text(errno));
  // Already at the hard limit: nothing is recorded, so children are reported 0.
  if (files.rlim_cur == files.rlim_max) return {};
  const rlim_t started_with = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return fail(os_error_text(errno));
  unsigned long long expected = 0;
  // Stores only when nothing is stored yet, so the first starting limit is kept.
  children_limit.compare_exchange_strong(expected, started_with);
  return {};
}

unsigned long long open_file_limit_for_children() { return children_limit.load(); }

Result<void> check_address_space(std::size_t bytes) {
  // PROT_NONE with MAP_NORESERVE takes address space but no memory or swap.
  void* reserved = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return fail(os_error_text(errno));
  ::munmap(reserved, bytes);
  return {};
}

}  // namespace vornak
