// The task runtime's worker threads: work that fails (an allocation failure among them) ends on its
// own, and the runtime goes on with the rest.
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>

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

}  // namespace
}  // namespace vornak
