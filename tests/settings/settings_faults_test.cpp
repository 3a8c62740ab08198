// The settings file under faults: files and folders that may not be written, writes that fail part
// way, and many overlapping saves and loads.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/diagnostic.hpp"
#include "settings/settings_file.hpp"
#include "settings_test_support.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::read_file;
using testing::write_file;

std::string outcome(const Result<void>& r) { return r ? "ok" : r.error(); }
std::string outcome(const Result<AppSettings>& r) { return r ? app_settings_to_json(*r) : r.error(); }

// Every captured line after the outcome, one per line.
std::string with_lines(std::string text, const testing::LogCapture& logs) {
  for (const auto& line : logs.lines()) text += "\n" + line;
  return text;
}

class settings_faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder belongs to the user who runs the faulty operations, who can reach it.
    fs::create_directories(home.app_dir());
    const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(home.root(), reachable);
    fs::permissions(home.config_home(), reachable);
    testing::give_to_unprivileged_user(home.app_dir());
  }

  // A settings file of that user with these bytes and permission bits.
  void place_file(const std::string& bytes, fs::perms mode) {
    write_file(home.settings_file(), bytes);
    testing::give_to_unprivileged_user(home.settings_file());
    fs::permissions(home.settings_file(), mode);
  }

  testing::TempHome home;
  testing::ThreadlessApp app;
};

TEST_F(settings_faults, ReadOnlyFlatFileIsMigratedAgainAtEveryLoadWithoutAnError) {
  const std::string flat = testing::full_legacy_text();
  place_file(flat, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const AppSettings migrated = migrate_legacy_settings(*parse_legacy_app_settings(flat));

  const std::string report = testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), [&] {
    testing::LogCapture logs;
    std::string text;
    for (int i = 0; i < 3; ++i) text += outcome(load_settings(app)) + "\n";
    return with_lines(text, logs);
  });
  const std::string record = app_settings_to_json(migrated);
  EXPECT_EQ(report, record + "\n" + record + "\n" + record + "\n" +
                        "\n[vornak::settings][INFO] Migrating legacy settings format"
                        "\n[vornak::settings][INFO] Migrating legacy settings format"
                        "\n[vornak::settings][INFO] Migrating legacy settings format");
  EXPECT_EQ(read_file(home.settings_file()), flat);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

TEST_F(settings_faults, AFailedWriteLeavesThePreviousFileExactlyAsItWas) {
  AppSettings previous = default_app_settings();
  previous.global.custom_folder_path = "/previous";
  const std::string previous_text = app_settings_to_json_pretty(previous);
  AppSettings next = default_app_settings();
  next.global.custom_folder_path = std::string(64 * 1024, 'n');  // far beyond the size limit below

  struct Case {
    const char* name;
    fs::perms file_mode;
    fs::perms folder_mode;
    testing::ChildLimits limits;
    std::string error;
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms folder_rwx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
  const fs::perms folder_rx = folder_rwx & ~fs::perms::owner_write;
  const Case cases[] = {
      // A rename would replace a read-only file in a writable folder; it must not.
      {"read-only file", ro, folder_rwx, testing::ChildLimits::as_unprivileged_user(),
       "Failed to write settings file: Permission denied (os error 13)"},
      {"read-only folder", rw, folder_rx, testing::ChildLimits::as_unprivileged_user(),
       "Failed to write settings file: Permission denied (os error 13)"},
      // The file system takes the first bytes and then refuses the rest, as a full disk does.
      {"write fails part way", rw, folder_rwx, testing::ChildLimits::with_file_size_limit(4096),
       "Failed to write settings file: File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    fs::permissions(home.app_dir(), folder_rwx);
    place_file(previous_text, c.file_mode);
    fs::permissions(home.app_dir(), c.folder_mode);
    const std::string report = testing::run_in_child(c.limits, [&] {
      testing::LogCapture logs;
      std::string text = outcome(save_settings(app, CommandArgs::from_json(*json::parse_argument(
                                                        "{\"settings\":" + app_settings_to_json(next) + "}"))));
      text += "\n" + outcome(save_settings_file(app, next));
      return with_lines(text, logs);
    });
    EXPECT_EQ(report, c.error + "\n" + c.error) << c.name;
    EXPECT_EQ(read_file(home.settings_file()), previous_text) << c.name;
    EXPECT_EQ(fs::status(home.settings_file()).permissions() & fs::perms::mask, c.file_mode) << c.name;
    EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"}) << c.name;
    auto loaded = load_settings(app);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, previous) << c.name;
  }
  // Without the fault the same write goes through.
  fs::permissions(home.app_dir(), folder_rwx);
  fs::permissions(home.settings_file(), rw);
  EXPECT_EQ(testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), [&] { return outcome(save_settings_file(app, next)); }),
            "ok");
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(next));
}

TEST_F(settings_faults, OverlappingSavesAndLoadsSeeOnlyWholeRecords) {
  constexpr int kWriters = 4, kSavesPerWriter = 30, kLoaders = 3, kLoadsPerLoader = 40, kPeeks = 150;
  // Every record that any save writes, of different lengths, so that a torn text would show.
  std::vector<std::vector<AppSettings>> plans(kWriters);
  std::set<std::string> written;
  AppSettings initial = default_app_settings();
  written.insert(app_settings_to_json(initial));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kSavesPerWriter; ++i) {
      AppSettings s = default_app_settings();
      s.formats.webm.webm_bitrate = static_cast<std::uint32_t>(w * 1000 + i);
      s.global.custom_folder_path = std::string(static_cast<std::size_t>((i * 7919 + w * 104729) % 6000),
                                                static_cast<char>('a' + w));
      written.insert(app_settings_to_json(s));
      plans[w].push_back(std::move(s));
    }
  }
  ASSERT_TRUE(save_settings_file(app, initial));

  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto failed = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (const auto& s : plans[w]) {
        auto r = (s.formats.webm.webm_bitrate % 2 == 0)
                     ? save_settings_file(app, s)
                     : save_settings(app, CommandArgs::from_json(*json::parse_argument(
                                              "{\"settings\":" + app_settings_to_json(s) + "}")));
        if (!r) failed("save: " + r.error());
      }
    });
  }
  for (int l = 0; l < kLoaders; ++l) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadsPerLoader; ++i) {
        auto r = load_settings(app);
        if (!r) {
          failed("load: " + r.error());
        } else if (!written.count(app_settings_to_json(*r))) {
          failed("load gave a record that no save wrote: " + app_settings_to_json(*r));
        }
      }
    });
  }
  // A reader that takes no lock, as another process would: the file is always a whole text.
  threads.emplace_back([&] {
    for (int i = 0; i < kPeeks; ++i) {
      auto r = parse_app_settings(read_file(home.settings_file()));
      if (!r) {
        failed("the file was not whole: " + r.error());
      } else if (!written.count(app_settings_to_json(*r))) {
        failed("the file held a record that no save wrote");
      }
    }
  });
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  const std::string final_text = read_file(home.settings_file());
  auto final_record = parse_app_settings(final_text);
  ASSERT_TRUE(final_record) << final_record.error();
  EXPECT_EQ(final_text, app_settings_to_json_pretty(*final_record));
  // The last save of some writer is what stays.
  bool is_a_last_save = false;
  for (const auto& plan : plans) is_a_last_save |= plan.back() == *final_record;
  EXPECT_TRUE(is_a_last_save);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace vornak
