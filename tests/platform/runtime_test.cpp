// The task runtime's worker threads: work that fails (an allocation failure among them) ends on its
// own, and the runtime goes on with the rest; and the process's open-file limit.
#include "platform/runtime.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>

#include "platform/process_limits.hpp"
#include "platform/sidecar.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTasks, WorkThatThrowsEndsAloneAndTheRuntimeGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* logged;  // the runtime's line for each failure
  };
  const Case cases[] = {
      {"posted work out of memory", [] { throw std::bad_alloc(); }, "A task of the runtime failed: std::bad_alloc"},
      {"posted work with another fault", [] { throw std::runtime_error("broken"); },
       "A task of the runtime failed: broken"},
      {"posted work throwing no exception object", [] { throw 42; },
       "A task of the runtime failed: an exception of unknown type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    Runtime rt(2);
    // More failures than threads: each thread survives more than one.
    for (int i = 0; i < 5; ++i) asio::post(rt.executor(), c.fail);
    std::promise<int> later;
    asio::post(rt.executor(), [&] { later.set_value(7); });
    auto value = later.get_future();
    ASSERT_EQ(value.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(value.get(), 7);
    rt.join();
    std::size_t lines = 0;
    for (const auto& r : logs.records()) {
      EXPECT_EQ(r.level, log::Level::error);
      EXPECT_EQ(r.target, "vornak");
      EXPECT_EQ(r.message, c.logged);
      ++lines;
    }
    EXPECT_EQ(lines, 5u);
  }
}

TEST(RuntimeTasks, ACoroutineTaskThatFailsToAllocateGivesItsStarterTheFailure) {
  Runtime rt(2);
  auto failed = asio::co_spawn(
      rt.executor(),
      []() -> Task<int> {
        throw std::bad_alloc();
        co_return 1;
      },
      asio::use_future);
  ASSERT_EQ(failed.wait_for(60s), std::future_status::ready);
  EXPECT_THROW(failed.get(), std::bad_alloc);
  EXPECT_EQ(testing::run_sync(rt.executor(), []() -> Task<int> { co_return 7; }()), 7);
}

// The soft limit of open files goes up to the hard limit; child programs get the one the process
// started with.
TEST(ProcessLimits, OpenFileLimitIsRaisedToTheHardLimitButNotForChildren) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 256u);
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto raised = raise_open_file_limit();
  rlimit after{};
  ::getrlimit(RLIMIT_NOFILE, &after);
  Runtime rt(2);
  auto child =
      testing::run_sync(rt.executor(), SidecarCommand("/bin/sh", rt.executor()).arg("-c").arg("ulimit -Sn").output());
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->stdout_bytes, "256\n");
  // Once at the hard limit, there is nothing to do.
  EXPECT_TRUE(raise_open_file_limit());
}

}  // namespace
}  // namespace vornak
