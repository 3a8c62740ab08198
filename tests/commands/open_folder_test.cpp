#include "commands/open_folder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::TempDir;

bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A fake opener on the PATH of the test: it records its pid and arguments, then waits for a
// release file, so that the command can be seen to return while the opener still runs.
class OpenFolder : public ::testing::Test {
 protected:
  OpenFolder() {
    std::filesystem::create_directories(bin);
    testing::write_script(bin / "xdg-open", "echo $$ > '" + (dir / "pid").string() +
                                                "'\n"
                                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                (dir / "args.tmp").string() +
                                                "'\n"
                                                "mv '" +
                                                (dir / "args.tmp").string() + "' '" + (dir / "args").string() +
                                                "'\n"
                                                "while [ ! -e '" +
                                                (dir / "release").string() + "' ]; do sleep 0.02; done");
  }

  CallOutcome call_open_folder(const std::string& path) {
    std::promise<CallOutcome> done;
    auto args = json::Value::object({json::Member{"path", json::Value::string(path)}});
    dispatch_or_reject(app, PageCall{"open_folder", CommandArgs::from_json(args), "main",
                                     [&](CallOutcome o) { done.set_value(std::move(o)); }});
    return done.get_future().get();
  }

  // The opener's arguments, once it has started.
  std::vector<std::string> opener_args() {
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(dir / "args"); }));
    std::vector<std::string> lines;
    std::string text = testing::read_file(dir / "args"), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  // Lets the opener end and checks that it was reaped (a zombie would still answer kill 0).
  void release_and_check_reaped() {
    pid_t pid = std::atoi(testing::read_file(dir / "pid").c_str());
    ASSERT_GT(pid, 0);
    testing::write_file(dir / "release", "");
    EXPECT_TRUE(wait_for([&] { return ::kill(pid, 0) != 0; })) << "opener " << pid << " was not reaped";
    std::filesystem::remove(dir / "release");
    std::filesystem::remove(dir / "args");
  }

  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  testing::ScopedVariable path{"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
  Runtime rt{2};
  PlatformApp app{rt.executor()};
};

TEST_F(OpenFolder, ChoosesTheFolderAndReturnsWhileTheOpenerRuns) {
  auto folder = dir / "out \xC3\xA9";
  std::filesystem::create_directory(folder);
  testing::write_file(folder / "clip.gif", "GIF89a");
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {(folder / "clip.gif").string(), folder.string()},                 // an existing file: its folder
      {folder.string(), folder.string()},                                // an existing folder: itself
      {(folder / "gone.gif").string(), (folder / "gone.gif").string()},  // missing: the path itself
  };
  for (const auto& c : cases) {
    auto outcome = call_open_folder(c.path);
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "null");
    EXPECT_FALSE(std::filesystem::exists(dir / "release"));  // the opener is still waiting
    EXPECT_EQ(opener_args(), std::vector<std::string>{c.shown}) << c.path;
    release_and_check_reaped();
  }
}

TEST_F(OpenFolder, AnOpenerThatCannotStartGivesTheSystemText) {
  testing::ScopedVariable path("PATH", (dir / "nowhere").string());
  auto outcome = call_open_folder(dir.path().string());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vornak
