// Runtime shutdown while child programs run: they are ended (SIGTERM, then SIGKILL after the
// grace), reaped, and whoever waited for them sees them end.
#include <signal.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "platform/runtime.hpp"
#include "platform/sidecar.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Ending {
  std::optional<int> code;
  std::optional<int> signal;
};

// Starts the script as a child, waits for its first line, then gives the future of its termination.
std::future<Ending> start(Runtime& rt, const std::string& script) {
  std::promise<bool> started;
  auto started_future = started.get_future();
  auto ended = asio::co_spawn(
      rt.executor(),
      [](SidecarCommand command, std::promise<bool> started) -> Task<Ending> {
        auto child = command.spawn();
        if (!child) {
          started.set_value(false);
          co_return Ending{};
        }
        bool told = false;
        Ending ending;
        while (auto event = co_await child->next()) {
          if (event->kind == CommandEvent::Kind::stdout_line && !told) {
            started.set_value(true);
            told = true;
          }
          if (event->kind == CommandEvent::Kind::terminated) ending = Ending{event->code, event->signal};
        }
        if (!told) started.set_value(false);
        co_return ending;
      }(SidecarCommand("/bin/sh", rt.executor()).arg("-c").arg(script), std::move(started)),
      asio::use_future);
  EXPECT_EQ(started_future.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(started_future.get());
  return ended;
}

TEST(RuntimeShutdown, EndsChildrenWithSigtermThenSigkillAfterTheGrace) {
  struct Case {
    std::string script;
    int signal;  // what ends the child
  };
  const Case cases[] = {
      {"echo started; exec sleep 300", SIGTERM},                // honours SIGTERM
      {"trap '' TERM; echo started; exec sleep 300", SIGKILL},  // ignores it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Runtime rt{2};
    auto ended = start(rt, c.script);
    ASSERT_EQ(testing::child_processes().size(), 1u);
    const auto grace = 500ms;
    auto begin = Clock::now();
    rt.shutdown(grace);
    auto took = Clock::now() - begin;
    ASSERT_EQ(ended.wait_for(0s), std::future_status::ready);  // the waiting task has finished
    Ending ending = ended.get();
    EXPECT_EQ(ending.signal, c.signal);
    EXPECT_FALSE(ending.code);
    EXPECT_TRUE(testing::child_processes().empty());  // reaped: no zombie either
    if (c.signal == SIGKILL) {
      EXPECT_GE(took, grace);
    }
    EXPECT_LT(took, 10s);
  }
}

TEST(RuntimeShutdown, RefusesNewChildrenAndLeavesDetachedOnesRunning) {
  testing::TempDir dir;
  auto marker = dir / "opener-ended";
  Runtime rt{2};
  // A detached program (as a folder opener is) that outlives the shutdown.
  ASSERT_TRUE(spawn_detached("sh", {"-c", "sleep 1; touch '" + marker.string() + "'"}, rt.executor()));
  auto begin = Clock::now();
  rt.shutdown(200ms);
  EXPECT_LT(Clock::now() - begin, 900ms);  // not waited for
  auto refused = SidecarCommand("/bin/true", rt.executor()).spawn();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The program is shutting down");
  for (auto until = Clock::now() + 30s; !std::filesystem::exists(marker) && Clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(std::filesystem::exists(marker));  // it ran to its end
}

}  // namespace
}  // namespace vornak
