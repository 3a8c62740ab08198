/*
 * Tests the global logger: line layout, level filtering, whole lines under concurrent writers, the
 * size rule for an existing log file at start, and a start that fails when its folder cannot be
 * made. Tests that write a file call log::start with file_only's config, then start again with a
 * default Config before reading. Reading therefore happens after the logger has switched away from
 * the file.
 */
#include "platform/logging.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Restores the default set-up (standard output, level info) after each test.
class Logging : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(log::start(log::Config{})); }

  // Sends lines only to Vornak.log under dir/logs; the single Target's second field is left as
  // nullopt.
  log::Config file_only(const TempDir& dir) {
    log::Config config;
    config.targets = {log::Target{log::Target::Kind::log_dir, std::nullopt}};
    config.log_dir = dir / "logs";
    return config;
  }
};

TEST_F(Logging, LineLayout) {
  // The regex pins digit counts for the date and the time but not their values, so the test does
  // not depend on the clock.
  auto line = log::format_line(log::Level::warn, log::settings, "Failed to parse settings, using defaults");
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vornak::settings\]\[WARN\] )"
                                        R"(Failed to parse settings, using defaults)")))
      << line;
}

// Captured lines carry no date or time prefix, and the app target prints as plain "vornak". Under
// the default Config, debug falls below the threshold and info passes.
TEST_F(Logging, InfoPassesAndDebugIsDropped) {
  LogCapture capture;
  log::info(log::converter, "shown");
  log::debug(log::video_info, "hidden");
  log::error(log::app, "also shown");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[vornak::converter][INFO] shown", "[vornak][ERROR] also shown"}));
  EXPECT_FALSE(log::enabled(log::Level::debug));
  EXPECT_TRUE(log::enabled(log::Level::info));
}

// Each thread writes 2000 lines of 300 characters. A line that mixes a and b, or a partial line,
// fails the regex, and the total of 4000 shows that none was lost or split.
TEST_F(Logging, LinesFromTwoThreadsNeverInterleave) {
  TempDir dir;
  ASSERT_TRUE(log::start(file_only(dir)));
  constexpr int kLines = 2000;
  const std::string a(300, 'a'), b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < kLines; ++i) log::info(log::converter, a);
  });
  std::thread t2([&] {
    for (int i = 0; i < kLines; ++i) log::warn(log::settings, b);
  });
  t1.join();
  t2.join();
  // Switches back to standard output before reading, so everything written has gone to the file.
  ASSERT_TRUE(log::start(log::Config{}));
  std::istringstream in(testing::read_file(dir / "logs" / "Vornak.log"));
  std::regex whole(
      R"(\[[-0-9]{10}\]\[[:0-9]{8}\]\[(vornak::converter\]\[INFO\] a{300}|vornak::settings\]\[WARN\] b{300}))");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(count, 2 * kLines);
}

// Boundary of the size rule. At 40000 bytes the old content stays as the file's prefix and the new
// line follows it. At 40001 bytes the old content is dropped, so no 'x' remains.
TEST_F(Logging, LogFileSizeRuleAtStart) {
  struct Case {
    std::size_t existing;
    bool kept;
  };
  for (Case c : {Case{40001, false}, Case{40000, true}, Case{10, true}}) {
    TempDir dir;
    std::filesystem::create_directories(dir / "logs");
    const std::string old(c.existing, 'x');
    testing::write_file(dir / "logs" / "Vornak.log", old);
    ASSERT_TRUE(log::start(file_only(dir)));
    log::info(log::app, "new line");
    ASSERT_TRUE(log::start(log::Config{}));
    auto content = testing::read_file(dir / "logs" / "Vornak.log");
    EXPECT_EQ(content.rfind(old, 0) == 0, c.kept) << c.existing;
    EXPECT_NE(content.find("[vornak][INFO] new line\n"), std::string::npos);
    if (!c.kept) {
      EXPECT_EQ(content.find('x'), std::string::npos);
    }
  }
}

// A regular file sits where a directory is needed, so dir/file/logs cannot be created and start
// returns a failed result.
TEST_F(Logging, LogDirectoryThatCannotBeCreatedFailsTheStart) {
  TempDir dir;
  testing::write_file(dir / "file", "not a folder");
  log::Config config = file_only(dir);
  config.log_dir = dir / "file" / "logs";
  EXPECT_FALSE(log::start(config));
}

}  // namespace
}  // namespace vornak
