// The settings file under faults: files and folders that may not be written, folders that take no
// new file, files that a new file would not replace (another owner, more links), writes that fail
// part way, killed writers, and many overlapping saves and loads.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <stdexcept>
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

// Turns a result into one comparable string: "ok" or the error text for a void result, and the
// compact JSON record or the error for a settings result. This lets one child process report
// several outcomes in a single returned string.
std::string outcome(const Result<void>& r) { return r ? "ok" : r.error(); }
std::string outcome(const Result<AppSettings>& r) { return r ? app_settings_to_json(*r) : r.error(); }

// Every captured line after the outcome, one per line.
std::string with_lines(std::string text, const testing::LogCapture& logs) {
  // Each log line gets a leading newline, so the outcome "ok" with one line L gives "ok\nL". With
  // no captured lines the text comes back as it was.
  for (const auto& line : logs.lines()) text += "\n" + line;
  return text;
}

// Each test gets a temporary home and an app handle. SetUp hands the app folder to the
// unprivileged user, so children run with ChildLimits::as_unprivileged_user can add and replace
// entries there, while the tests keep control of the folder's permission bits.
class settings_faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder belongs to the user who runs the faulty operations, who can reach it.
    fs::create_directories(home.app_dir());
    // The owner gets every bit, while group and others may only list and enter. The unprivileged
    // user can therefore pass through root and config_home to the app folder but cannot add
    // entries to either of them.
    const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(home.root(), reachable);
    fs::permissions(home.config_home(), reachable);
    testing::give_to_unprivileged_user(home.app_dir());
  }

  // A settings file of that user with these bytes and permission bits.
  void place_file(const std::string& bytes, fs::perms mode) {
    // The bytes are written first, then ownership passes to the unprivileged user, and the mode is
    // set last. That way a read-only mode, as in the first test, is applied only after the text is
    // already in place.
    write_file(home.settings_file(), bytes);
    testing::give_to_unprivileged_user(home.settings_file());
    fs::permissions(home.settings_file(), mode);
  }

  testing::TempHome home;
  testing::ThreadlessApp app;
};

// A flat file that the unprivileged user may only read is loaded three times. Each load must
// return the migrated record with no error and no saved line, and the file and folder must be left
// exactly as they were.
TEST_F(settings_faults, ReadOnlyFlatFileIsMigratedAgainAtEveryLoadWithoutAnError) {
  const std::string flat = testing::full_legacy_text();
  place_file(flat, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The expected record is computed in the parent from the same flat text, for comparison with
  // what each child load returns.
  const AppSettings migrated = migrate_legacy_settings(*parse_legacy_app_settings(flat));

  // run_in_child returns whatever the lambda returns. Running as the unprivileged user is what
  // makes the read-only mode deny the write-back after each migration.
  const std::string report = testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), [&] {
    testing::LogCapture logs;
    std::string text;
    for (int i = 0; i < 3; ++i) text += outcome(load_settings(app)) + "\n";
    return with_lines(text, logs);
  });
  const std::string record = app_settings_to_json(migrated);
  // The outcomes come first and the log lines after, because with_lines appends the logs. The text
  // already ends in "\n" and each line adds another "\n", so an empty line separates the third
  // record from the first log line.
  EXPECT_EQ(report, record + "\n" + record + "\n" + record + "\n" +
                        "\n[vornak::settings][INFO] Migrating legacy settings format"
                        "\n[vornak::settings][INFO] Migrating legacy settings format"
                        "\n[vornak::settings][INFO] Migrating legacy settings format");
  // The file keeps its flat bytes, and no temporary file is left beside it.
  EXPECT_EQ(read_file(home.settings_file()), flat);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

// In each case a fault is set up, and then both save paths must fail with the same error: the
// command with JSON arguments and the direct file save. The previous file must keep its text, mode
// and inode, and the folder must gain no entry.
TEST_F(settings_faults, AFailedWriteLeavesThePreviousFileExactlyAsItWas) {
  AppSettings previous = default_app_settings();
  previous.global.custom_folder_path = "/previous";
  const std::string previous_text = app_settings_to_json_pretty(previous);
  AppSettings next = default_app_settings();
  // 8192 characters make the pretty text larger than the 4096-byte file size limit, so a limited
  // write cannot finish.
  next.global.custom_folder_path = std::string(8 * 1024, 'n');  // beyond the size limit below

  struct Case {
    const char* name;
    std::optional<fs::perms> file_mode;  // no file when absent
    fs::perms folder_mode;
    bool second_link;  // the file has another hard link, so it is written in place
    testing::ChildLimits limits;
    std::string error;
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms folder_rwx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
  // This is folder_rwx without owner_write: the owner can still enter and read, but nothing can be
  // created or removed beside settings.json.
  const fs::perms folder_rx = folder_rwx & ~fs::perms::owner_write;
  const std::string denied = "Failed to write settings file: Permission denied (os error 13)";
  const std::string too_large = "Failed to write settings file: File too large (os error 27)";
  const auto as_user = testing::ChildLimits::as_unprivileged_user();
  const auto size_limit = testing::ChildLimits::with_file_size_limit(4096);
  // Each case gives a file mode (or no file), a folder mode, whether a second hard link exists,
  // the child's limits, and the one error both saves must report.
  const Case cases[] = {
      // A rename would replace a read-only file in a writable folder; it must not.
      {"read-only file", ro, folder_rwx, false, as_user, denied},
      {"read-only file in a folder that takes no new file", ro, folder_rx, false, as_user, denied},
      {"no file in a folder that takes no new file", std::nullopt, folder_rx, false, as_user, denied},
      // The file system takes the first bytes and then refuses the rest, as a full disk does.
      {"write fails part way", rw, folder_rwx, false, size_limit, too_large},
      // Written in place, the limit must refuse the write before the old text is touched.
      {"write in place beyond the limit, folder takes no new file", rw, folder_rx, false,
       testing::ChildLimits{true, 4096}, too_large},
      {"write in place beyond the limit, second hard link", rw, folder_rwx, true, size_limit, too_large},
  };
  // The second name lies outside the app folder, so folder_entries on the app folder still lists
  // only settings.json in the hard-link case.
  const fs::path other_link = home.root() / "other-link.json";
  for (const auto& c : cases) {
    // Every round starts by making the folder writable again, because the previous case may have
    // left it read-only. The removals and placements below need to add and drop entries.
    fs::permissions(home.app_dir(), folder_rwx);
    fs::remove(home.settings_file());
    fs::remove(other_link);
    if (c.file_mode) place_file(previous_text, *c.file_mode);
    if (c.second_link) fs::create_hard_link(home.settings_file(), other_link);
    // The inode is recorded only when a file exists. The no-file case continues before the inode
    // is ever compared.
    const ino_t inode = c.file_mode ? testing::file_facts(home.settings_file()).inode : 0;
    // The fault's folder mode is applied last, after the file and link were placed in the writable
    // folder.
    fs::permissions(home.app_dir(), c.folder_mode);
    const std::string report = testing::run_in_child(c.limits, [&] {
      testing::LogCapture logs;
      // Both entry points run in one child, the command first and then the direct save. Each must
      // give c.error, so the report is that error twice, joined by a newline.
      std::string text = outcome(save_settings(
          app, CommandArgs::from_json(*json::parse_argument("{\"settings\":" + app_settings_to_json(next) + "}"))));
      text += "\n" + outcome(save_settings_file(app, next));
      return with_lines(text, logs);
    });
    EXPECT_EQ(report, c.error + "\n" + c.error) << c.name;
    // With no previous file, a failed save must leave the folder empty: neither settings.json nor
    // a temporary file.
    if (!c.file_mode) {
      EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{}) << c.name;
      continue;
    }
    // On failure this reports only the case name, not the two long texts.
    EXPECT_TRUE(read_file(home.settings_file()) == previous_text) << c.name;
    EXPECT_EQ(fs::status(home.settings_file()).permissions() & fs::perms::mask, *c.file_mode) << c.name;
    // An equal inode shows the file was neither replaced by a rename nor created anew.
    EXPECT_EQ(testing::file_facts(home.settings_file()).inode, inode) << c.name;
    EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"}) << c.name;
    // Loading in the parent shows that the kept text still parses to the previous record.
    auto loaded = load_settings(app);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_TRUE(*loaded == previous) << c.name;
  }
  // Without the fault the same write goes through.
  fs::remove(other_link);
  // Control case: a writable folder and file, no second link and no size limit. The same large
  // record then saves, and the file holds its pretty text.
  fs::permissions(home.app_dir(), folder_rwx);
  fs::permissions(home.settings_file(), rw);
  EXPECT_EQ(testing::run_in_child(as_user, [&] { return outcome(save_settings_file(app, next)); }), "ok");
  EXPECT_TRUE(read_file(home.settings_file()) == app_settings_to_json_pretty(next));
}

// A file the unprivileged user may write, in a folder it may not add to, goes through a save, a
// shorter save and a migration write-back. Each must succeed through the existing file, with
// file_facts unchanged and no extra entry.
TEST_F(settings_faults, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const fs::perms folder_rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // The expected log lines pass the path through diagnostic_text, the form in which paths appear
  // in these lines.
  const std::string saved_line =
      "[vornak::settings][INFO] Settings saved to: " + diagnostic_text(home.settings_file().string());
  const std::string loaded_line =
      "[vornak::settings][INFO] Settings loaded from: " + diagnostic_text(home.settings_file().string());

  // A save.
  place_file(app_settings_to_json_pretty(default_app_settings()), mode);
  const auto before = testing::file_facts(home.settings_file());
  // The folder stops taking new entries only after the file is placed and its facts are recorded.
  fs::permissions(home.app_dir(), folder_rx);
  AppSettings changed = default_app_settings();
  changed.formats.webm.webm_bitrate = 777;
  std::string report = testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), [&] {
    testing::LogCapture logs;
    return with_lines(outcome(save_settings(app, CommandArgs::from_json(*json::parse_argument(
                                                     "{\"settings\":" + app_settings_to_json(changed) + "}")))),
                      logs);
  });
  // The report is exactly one saved line and nothing else.
  EXPECT_EQ(report, "ok\n" + saved_line);
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(changed));
  // Equal file_facts show the save wrote through the existing file: same inode, owner, group, mode
  // and links.
  EXPECT_EQ(testing::file_facts(home.settings_file()), before);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});

  // A shorter text cuts the file to its own length.
  report = testing::run_in_child(testing::ChildLimits::as_unprivileged_user(),
                                 [&] { return outcome(save_settings_file(app, default_app_settings())); });
  // The whole file is compared, not a prefix, which is what shows no tail of the longer previous
  // text remains.
  EXPECT_EQ(report, "ok");
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(default_app_settings()));

  // The write-back of a migration, after which the file holds the current shape.
  const std::string flat = testing::full_legacy_text();
  {
    // The flat text is written by the parent into the same file, so the owner, mode and inode
    // recorded in before still apply.
    std::ofstream out(home.settings_file(), std::ios::binary | std::ios::trunc);  // keeps the file itself
    out << flat;
  }
  const AppSettings migrated = migrate_legacy_settings(*parse_legacy_app_settings(flat));
  // Two loads run. The first migrates and writes back, and the second reads the written current
  // shape, so both return the same record.
  report = testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), [&] {
    testing::LogCapture logs;
    std::string text = outcome(load_settings(app));
    text += "\n" + outcome(load_settings(app));
    return with_lines(text, logs);
  });
  const std::string record = app_settings_to_json(migrated);
  // The log order is the migration message, then the saved line of the write-back, then the plain
  // loaded line of the second load.
  EXPECT_EQ(report, record + "\n" + record + "\n[vornak::settings][INFO] Migrating legacy settings format\n" +
                        saved_line + "\n" + loaded_line);
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(migrated));
  EXPECT_EQ(testing::file_facts(home.settings_file()), before);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

// Each case prepares a file whose owner, group or links a replacing rename would change, then
// saves. Owner, group, mode and link count must be kept and no temporary file may remain. For
// cases marked same_inode the inode must stay as well.
TEST_F(settings_faults, FilesThatANewFileWouldNotBeAreWrittenInPlace) {
  // Cases that give a file away need root; without root they are skipped.
  const bool root = ::geteuid() == 0;
  const fs::path other_link = home.root() / "backup.json";
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> prepare;  // on a file of the current user with mode 0640
    bool as_unprivileged_user;      // the save runs as the unprivileged user
    // This flag is false only for the group case. There a new file may take the place of the old
    // one, so only owner, group, mode and links are compared.
    bool same_inode;
  };
  const Case cases[] = {
      // A save run as root must not take the file over and lock its owner out.
      {"owned by another user", true, [&] { testing::give_to_unprivileged_user(home.settings_file()); }, false, true},
      {"another user's file that the user may write", true,
       [&] { fs::permissions(home.settings_file(), static_cast<fs::perms>(0666)); }, true, true},
      {"more than one hard link", false, [&] { fs::create_hard_link(home.settings_file(), other_link); }, false, true},
      // A group that the new file can be given: replaced in one step, the group stays.
      {"another group", true,
       [&] {
         // A uid of -1 leaves the owner as it is and changes only the group.
         if (::chown(home.settings_file().c_str(), static_cast<uid_t>(-1), testing::unprivileged_gid()) != 0)
           throw std::runtime_error("chown");
       },
       false, false},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;  // only root can give files away
    fs::remove(home.settings_file());
    fs::remove(other_link);
    write_file(home.settings_file(), app_settings_to_json_pretty(default_app_settings()));
    // Every case starts from mode 0640 on a file of the current user, the state the prepare step
    // expects.
    fs::permissions(home.settings_file(), static_cast<fs::perms>(0640));
    c.prepare();
    const auto before = testing::file_facts(home.settings_file());

    AppSettings changed = default_app_settings();
    // Each case writes its own path text, so a save that wrote nothing would show in the
    // read-back.
    changed.global.custom_folder_path = std::string("/clips/") + c.name;
    auto save = [&] { return outcome(save_settings_file(app, changed)); };
    // Only the 0666 case saves as the unprivileged user, who may write that file without owning
    // it. The others save in this process.
    const std::string report =
        c.as_unprivileged_user ? testing::run_in_child(testing::ChildLimits::as_unprivileged_user(), save) : save();
    EXPECT_EQ(report, "ok") << c.name;
    EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(changed)) << c.name;
    const auto after = testing::file_facts(home.settings_file());
    EXPECT_EQ(after.owner, before.owner) << c.name;
    EXPECT_EQ(after.group, before.group) << c.name;
    EXPECT_EQ(after.mode, before.mode) << c.name;
    EXPECT_EQ(after.links, before.links) << c.name;
    if (c.same_inode) {
      EXPECT_EQ(after.inode, before.inode) << c.name;
    }
    // Only the hard-link case creates other_link. It must show the new text, because both names
    // share the written inode.
    if (fs::exists(other_link)) {
      EXPECT_EQ(read_file(other_link), app_settings_to_json_pretty(changed)) << c.name;
    }
    EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"}) << c.name;
  }
}

// Temporary names follow .settings.json.<pid>.<n>.tmp. A save must remove those that are regular
// files of a gone writer, and keep other names, folders, symbolic links, and files of a live or
// locking writer.
TEST_F(settings_faults, StaleTemporaryFilesAreRemovedAtTheNextSave) {
  // A process id that no running process has, so files named with it count as left behind.
  const pid_t gone = testing::pid_of_ended_process();
  const std::string self = std::to_string(::getpid());
  // For example, temp("42", 3) gives ".settings.json.42.3.tmp".
  auto temp = [](const std::string& pid, int n) { return ".settings.json." + pid + "." + std::to_string(n) + ".tmp"; };

  // Left by killed writers: their process is gone (or is this one, which is not writing it).
  const std::vector<std::string> stale = {temp(std::to_string(gone), 0), temp(std::to_string(gone), 15),
                                          temp(self, 999999)};
  // The stale files hold a cut-off record, as a killed writer would leave. This process's own id
  // counts too, since it is not writing any of these files while the save runs.
  for (const auto& name : stale) write_file(home.app_dir() / name, "{\n  \"glo");
  // Not ours, or not a file.
  const std::vector<std::string> foreign = {".settings.json.tmp", ".settings.json.1.tmp", ".settings.json.x1.0.tmp",
                                            "settings.json." + std::to_string(gone) + ".0.tmp",
                                            ".other.json." + std::to_string(gone) + ".0.tmp"};
  // Each foreign name breaks the pattern in one way: no pid, a single number, a pid that is not a
  // number, no leading dot, or another base name.
  for (const auto& name : foreign) write_file(home.app_dir() / name, "keep");
  // A folder and a symbolic link under stale-looking names must stay, because only regular files
  // are cleared.
  fs::create_directory(home.app_dir() / temp(std::to_string(gone), 4));
  fs::create_symlink("settings.json", home.app_dir() / temp(std::to_string(gone), 5));

  // A writer that is alive: its process exists, or (in another process-id namespace) it holds the
  // file's lock.
  testing::LockHolder writer;
  const std::string live = std::to_string(writer.pid());
  const std::vector<std::string> in_use = {temp(live, 0), temp(live, 1), temp(std::to_string(gone), 3)};
  for (const auto& name : in_use) write_file(home.app_dir() / name, "{\n  \"glo");
  // Only two of the three in-use files are locked. The live writer's file 1 stays only because its
  // process exists, and the gone pid's file 3 stays only because of its lock.
  writer.lock({home.app_dir() / temp(live, 0), home.app_dir() / temp(std::to_string(gone), 3)});

  // kept is the list expected once the writer has ended: the foreign names, the folder, the link
  // and the settings file.
  std::vector<std::string> kept = foreign;
  kept.push_back(temp(std::to_string(gone), 4));
  kept.push_back(temp(std::to_string(gone), 5));
  kept.push_back("settings.json");
  // The expected list is sorted, so the comparisons do not depend on the order the names were
  // listed here.
  auto expected = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };

  // The first save runs while the writer is alive, so all in-use files must survive it.
  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  std::vector<std::string> with_live = kept;
  with_live.insert(with_live.end(), in_use.begin(), in_use.end());
  EXPECT_EQ(folder_entries(home.app_dir()), expected(with_live));

  // Once the writer is gone, its files go at the next save.
  writer.end();
  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  EXPECT_EQ(folder_entries(home.app_dir()), expected(kept));
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(default_app_settings()));
}

// A child saves in an endless loop and is killed at a random moment, forty times over. After every
// kill the file must be one of the complete texts, and a final save must clear whatever temporary
// files the kills left.
TEST_F(settings_faults, KilledSavesLeaveAWholeFileAndTheirTemporaryFilesGoAtTheNextSave) {
  // Records of very different lengths, so that a shortened text could not pass for a whole one.
  std::vector<AppSettings> records;
  std::set<std::string> whole;
  for (int i = 0; i < 6; ++i) {
    AppSettings s = default_app_settings();
    s.formats.webm.webm_bitrate = static_cast<std::uint32_t>(i);
    // Lengths are 1 << (6 + 2i): 64, 256, 1024, 4096, 16384 and 65536 characters for i = 0 to 5,
    // each four times the last.
    s.global.custom_folder_path = std::string(static_cast<std::size_t>(1) << (6 + 2 * i), static_cast<char>('a' + i));
    whole.insert(app_settings_to_json_pretty(s));
    records.push_back(std::move(s));
  }
  // A complete file exists before the first kill, so the check after round 0 has a whole text to
  // find.
  ASSERT_TRUE(save_settings_file(app, records[0]));

  unsigned seed = 12345;
  int kills_that_left_a_temp_file = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child logs nothing to stdout and never returns. It ends only through the kill below.
      log::set_stdout_enabled(false);
      for (std::size_t i = 0;; ++i) (void)save_settings_file(app, records[i % records.size()]);
    }
    // The fixed seed gives the same sequence of delays on every run. Each delay, (seed >> 8) %
    // 20000, falls between 0 and 19999 microseconds.
    seed = seed * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 20000));  // a kill at any point
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // This confirms the child ended by a signal rather than by exiting.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(whole.count(read_file(home.settings_file()))) << "round " << round << ": the file is not whole";
    // More than one entry means the killed save left a temporary file. The count is only printed,
    // never asserted.
    if (folder_entries(home.app_dir()).size() > 1) ++kills_that_left_a_temp_file;
  }
  std::cout << kills_that_left_a_temp_file << " of 40 kills left a temporary file\n";

  // The next save in the parent must remove every leftover temporary, leaving settings.json alone.
  ASSERT_TRUE(save_settings_file(app, records[1]));
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(records[1]));
}

// Four writers, three loaders and one lockless reader run as threads in one process. Every load
// and every peek must give a record that some save wrote, and the file must end as one writer's
// last record.
TEST_F(settings_faults, OverlappingSavesAndLoadsSeeOnlyWholeRecords) {
  constexpr int kWriters = 4, kSavesPerWriter = 30, kLoaders = 3, kLoadsPerLoader = 40, kPeeks = 150;
  // Every record that any save writes, of different lengths, so that a torn text would show.
  std::vector<std::vector<AppSettings>> plans(kWriters);
  std::set<std::string> written;
  AppSettings initial = default_app_settings();
  // The initial record counts as written, because loads may run before any writer's first save.
  written.insert(app_settings_to_json(initial));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kSavesPerWriter; ++i) {
      AppSettings s = default_app_settings();
      s.formats.webm.webm_bitrate = static_cast<std::uint32_t>(w * 1000 + i);
      // Lengths are (i * 7919 + w * 104729) % 6000. For example, w = 0 and i = 1 give 1919, while
      // w = 1 and i = 0 give 2729.
      s.global.custom_folder_path =
          std::string(static_cast<std::size_t>((i * 7919 + w * 104729) % 6000), static_cast<char>('a' + w));
      written.insert(app_settings_to_json(s));
      plans[w].push_back(std::move(s));
    }
  }
  ASSERT_TRUE(save_settings_file(app, initial));

  std::mutex failures_mutex;
  std::vector<std::string> failures;
  // Threads record failures here under the mutex, and the main thread checks the list after every
  // join.
  auto failed = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (const auto& s : plans[w]) {
        // Bitrates are w * 1000 + i, so the parity of i decides the path. Even bitrates use
        // save_settings_file and odd ones use the command, so the two paths overlap.
        auto r = (s.formats.webm.webm_bitrate % 2 == 0)
                     ? save_settings_file(app, s)
                     : save_settings(app, CommandArgs::from_json(
                                              *json::parse_argument("{\"settings\":" + app_settings_to_json(s) + "}")));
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
      // This reads the raw bytes with no lock and parses them directly, without going through
      // load_settings.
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
  // The final text must be exactly the pretty form of its own record.
  EXPECT_EQ(final_text, app_settings_to_json_pretty(*final_record));
  // The last save of some writer is what stays.
  bool is_a_last_save = false;
  // The thread that finished last leaves its plan.back(), so the final record must equal the last
  // record of at least one plan.
  for (const auto& plan : plans) is_a_last_save |= plan.back() == *final_record;
  EXPECT_TRUE(is_a_last_save);
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace vornak
