// Ending the program while a conversion runs: the FFmpeg of the conversion is ended and reaped, the
// call settles with an error, leaves no partial file, and all of it within a few seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Shutdown, ALongConversionIsEndedAndItsCallSettlesWithAnError) {
  testing::TempDir dir;
  auto clip = testing::make_clip(dir / "long.mp4", {.seconds = 60, .width = 320, .height = 240, .rate = "25"});
  struct Case {
    const char* command;
    const char* file;
    const char* step;  // the pass that the shutdown ends
  };
  const Case cases[] = {
      {"convert_to_webm", "long.webm", "Creating WebM"},
      {"convert_to_gif", "long.gif", "Creating GIF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const auto output = (dir / c.file).string();
    const auto palette = (dir / "long_palette.png").string();

    auto rt = std::make_unique<Runtime>(2);
    PlatformApp app(rt->executor());
    std::promise<void> running;
    std::atomic<bool> told{false};
    app.listen([&](std::string_view, std::string_view payload) {
      auto v = json::parse_document(payload);
      const json::Value* frame = v ? v->find("frame") : nullptr;
      const json::Value* step = v ? v->find("step") : nullptr;
      if (frame && frame->kind() != json::Value::Kind::null && step && step->as_string() == c.step &&
          !told.exchange(true))
        running.set_value();
    });
    std::promise<CallOutcome> settled;
    PageCall call;
    call.command = c.command;
    auto args = json::parse_argument(R"({"inputPath":)" + json::quote(clip.string()) + R"(,"outputPath":)" +
                                     json::quote(output) + R"(,"settings":{"fps":"original","format":"x"}})");
    ASSERT_TRUE(args) << args.error();
    call.args = CommandArgs::from_json(std::move(*args));
    call.settle = [&](CallOutcome outcome) { settled.set_value(std::move(outcome)); };
    auto outcome = settled.get_future();
    dispatch_or_reject(app, std::move(call));

    auto going = running.get_future();
    for (auto until = Clock::now() + 120s; Clock::now() < until;) {
      if (going.wait_for(50ms) == std::future_status::ready) break;
      if (outcome.wait_for(0s) == std::future_status::ready) FAIL() << "settled early: " << outcome.get().text;
    }
    ASSERT_EQ(going.wait_for(0s), std::future_status::ready) << "the conversion never got going";
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "the conversion ended before the shutdown";
    EXPECT_EQ(testing::processes_with_argument(output).size(), 1u);  // FFmpeg is at work

    auto begin = Clock::now();
    rt->shutdown();
    EXPECT_LT(Clock::now() - begin, 5s);
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
    CallOutcome result = outcome.get();
    EXPECT_FALSE(result.ok);
    // FFmpeg ends on SIGTERM with its own exit code (255).
    EXPECT_EQ(result.text.rfind(std::string(c.step) + " failed with exit code ", 0), 0u) << result.text;
    EXPECT_TRUE(testing::child_processes().empty());
    EXPECT_TRUE(testing::processes_with_argument(output).empty());
    // What the ended pass had written is gone, so nothing looks like a finished file.
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(palette));
  }
}

}  // namespace
}  // namespace vornak
