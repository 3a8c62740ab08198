#include "platform/process_limits.hpp"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>

#include "platform/os_error.hpp"

namespace vornak {
namespace {
std::atomic<unsigned long long> children_limit{0};
}  // namespace

Result<void> raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return fail(os_error_text(errno));
  if (files.rlim_cur == files.rlim_max) return {};
  const rlim_t started_with = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return fail(os_error_text(errno));
  unsigned long long expected = 0;
  children_limit.compare_exchange_strong(expected, started_with);
  return {};
}

unsigned long long open_file_limit_for_children() { return children_limit.load(); }

}  // namespace vornak
