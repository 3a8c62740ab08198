/*
 * Tests the settings file's ordinary paths: where it lives, what happens when the folder cannot be
 * had, and how missing, malformed, unreadable, current-shape and flat texts load. It also covers
 * how saves read back, how rejected arguments leave things untouched, and how a save treats
 * permission bits and hard or symbolic links. Each test runs in a fresh TempHome with a
 * ThreadlessApp, and a fixture-wide LogCapture lets tests compare the exact info and warn lines.
 * save_args drives the command path by wrapping a record's compact JSON in {"settings": ...},
 * while save_settings_file takes the record itself. Both are checked against
 * app_settings_to_json_pretty.
 */
#include "settings/settings_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/diagnostic.hpp"
#include "platform/paths.hpp"
#include "settings_test_support.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::full_legacy_text;
using testing::read_file;
using testing::write_file;

// Builds the argument object a save command receives, {"settings": <text>}. A text that does not
// parse is reported as a test failure with its error.
CommandArgs save_args(const std::string& settings_json) {
  auto v = json::parse_argument(R"({"settings":)" + settings_json + "}");
  EXPECT_TRUE(v) << v.error();
  return CommandArgs::from_json(std::move(v).value());
}

CommandArgs save_args(const AppSettings& s) { return save_args(app_settings_to_json(s)); }

// These prefixes match the format of the settings log lines that the tests compare.
std::string info(const std::string& message) { return "[vornak::settings][INFO] " + message; }
std::string warn(const std::string& message) { return "[vornak::settings][WARN] " + message; }

using Lines = std::vector<std::string>;

class settings_file : public ::testing::Test {
 protected:
  // Paths in log lines pass through diagnostic_text, so the expected lines must do the same.
  std::string shown(const fs::path& p) const { return diagnostic_text(p.string()); }
  std::string loaded_line() const { return info("Settings loaded from: " + shown(home.settings_file())); }
  std::string saved_line() const { return info("Settings saved to: " + shown(home.settings_file())); }

  testing::TempHome home;
  testing::ThreadlessApp app;
  // This captures from the fixture's construction to the end of the test. Tests that need a fresh
  // window open their own capture.
  testing::LogCapture logs;
};

// The path lies under XDG_CONFIG_HOME when that names an absolute folder, and otherwise under
// home/.config, a relative value counting as unset. Getting the path creates the app folder but
// never the file.
TEST_F(settings_file, PathFollowsTheConfigFolderRule) {
  struct Case {
    const char* name;
    std::optional<std::string> config_home;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", home.config_home().string(), home.config_home() / "app.vornak" / "settings.json"},
      {"unset", std::nullopt, home.root() / "home" / ".config" / "app.vornak" / "settings.json"},
      {"relative", std::string("relative/config"), home.root() / "home" / ".config" / "app.vornak" / "settings.json"},
  };
  for (const auto& c : cases) {
    // A nullopt value leaves the variable unset for this case.
    testing::ScopedVariable env("XDG_CONFIG_HOME", c.config_home);
    auto path = get_settings_path(app);
    ASSERT_TRUE(path) << c.name << ": " << path.error();
    EXPECT_EQ(*path, c.expected) << c.name;
    // The same file as every other reader of the settings names.
    EXPECT_EQ(*path, paths::settings_file_in(*paths::app_data_dir())) << c.name;
    EXPECT_TRUE(fs::is_directory(path->parent_path())) << c.name;
    EXPECT_FALSE(fs::exists(*path)) << c.name;
  }
}

// Three ways of failing to get the folder must each make load, both saves and get_settings_path
// fail with the same error, and nothing is logged.
TEST_F(settings_file, FolderFailuresEndEveryCommand) {
  fs::create_directories(home.config_home());
  write_file(home.root() / "plain-file", "x");
  const testing::NoDataDirApp no_folder("no roaming folder");
  struct Case {
    const char* name;
    const AppHandle* handle;
    std::optional<std::string> config_home, home_dir;
    std::string error;
  };
  // The cases are a path service that fails, no variable naming a folder, and a config folder that
  // is really a plain file.
  const Case cases[] = {
      {"path service fails", &no_folder, home.config_home().string(), (home.root() / "home").string(),
       "Failed to get app data directory: no roaming folder"},
      {"no home", &app.handle(), std::nullopt, std::nullopt,
       "Failed to get app data directory: neither XDG_CONFIG_HOME nor HOME names a folder"},
      {"under a plain file", &app.handle(), (home.root() / "plain-file").string(), (home.root() / "home").string(),
       "Failed to create app data directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // Both variables are set or unset together for each case and restored when the case ends.
    testing::ScopedVariable config("XDG_CONFIG_HOME", c.config_home), home_dir("HOME", c.home_dir);
    auto load = load_settings(*c.handle);
    auto save = save_settings(*c.handle, save_args(default_app_settings()));
    auto save_file = save_settings_file(*c.handle, default_app_settings());
    auto path = get_settings_path(*c.handle);
    ASSERT_FALSE(load) << c.name;
    ASSERT_FALSE(save) << c.name;
    ASSERT_FALSE(save_file) << c.name;
    ASSERT_FALSE(path) << c.name;
    EXPECT_EQ(load.error(), c.error) << c.name;
    EXPECT_EQ(save.error(), c.error) << c.name;
    EXPECT_EQ(save_file.error(), c.error) << c.name;
    EXPECT_EQ(path.error(), c.error) << c.name;
  }
  EXPECT_EQ(logs.lines(), Lines{});
}

// A plain file already under the app folder's name does not make get_settings_path fail. The path
// under it is returned, and the file's bytes stay.
TEST_F(settings_file, AnEntryUnderTheFolderNameIsUsedAsItIs) {
  fs::create_directories(home.config_home());
  write_file(home.app_dir(), "not a folder");
  auto path = get_settings_path(app);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, home.settings_file());
  EXPECT_EQ(read_file(home.app_dir()), "not a folder");
}

TEST_F(settings_file, NoFolderAndNoFileGiveTheDefaults) {
  ASSERT_FALSE(fs::exists(home.config_home()));
  auto r = load_settings(app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, default_app_settings());
  EXPECT_EQ(logs.lines(), Lines{info("Settings file doesn't exist, using defaults")});
  // The folder now exists, the file does not: defaults are never written by a load.
  EXPECT_TRUE(fs::is_directory(home.app_dir()));
  // A load creates the folder but writes nothing into it.
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{});
}

// Each text is of neither the current nor the flat shape. Loading it gives the defaults with
// exactly one warn line and leaves the file as it was.
TEST_F(settings_file, TextOfNeitherShapeGivesTheDefaultsAndKeepsTheFile) {
  const std::string defaults = app_settings_to_json_pretty(default_app_settings());
  // Replaces the first occurrence of from. EXPECT_NE flags a case whose from no longer appears,
  // which would otherwise test the unchanged text.
  auto with = [](std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space", " \n\t"},
      {"byte-order mark", "\xEF\xBB\xBF" + defaults},
      {"negative max_colors", with(defaults, "\"max_colors\": 256", "\"max_colors\": -1")},
      {"half written", defaults.substr(0, defaults.size() / 2)},
      {"trailing text", defaults + "\nx"},
      {"empty object", "{}"},
      {"flat without preserve_colors_per_frame",
       with(full_legacy_text(), "  \"preserve_colors_per_frame\": false,\n", "")},
      {"flat with fps null", with(full_legacy_text(), "\"fps\": 12.5", "\"fps\": null")},
      {"not JSON", "fps=30"},
  };
  fs::create_directories(home.app_dir());
  for (const auto& [name, text] : cases) {
    // A fresh capture per case, so each case must log exactly one line.
    testing::LogCapture capture;
    write_file(home.settings_file(), text);
    auto r = load_settings(app);
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(*r, default_app_settings()) << name;
    EXPECT_EQ(capture.lines(), Lines{warn("Failed to parse settings, using defaults")}) << name;
    EXPECT_EQ(read_file(home.settings_file()), text) << name;
  }
}

// Invalid UTF-8 and a folder in place of the file both end the load with an error and log nothing.
// A save over the folder fails as well.
TEST_F(settings_file, UnreadableFilesEndTheLoad) {
  fs::create_directories(home.app_dir());
  std::string not_utf8 = app_settings_to_json_pretty(default_app_settings());
  // Replaces the '#' of the first "#ffffff" with the byte 0xFF, which never occurs in valid UTF-8.
  not_utf8.replace(not_utf8.find("#ffffff"), 1, "\xFF");
  write_file(home.settings_file(), not_utf8);
  auto r = load_settings(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read settings file: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(home.settings_file()), not_utf8);

  fs::remove(home.settings_file());
  fs::create_directory(home.settings_file());
  r = load_settings(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read settings file: Is a directory (os error 21)");
  // Both failed loads logged nothing.
  EXPECT_EQ(logs.lines(), Lines{});

  // Writing over a folder fails as well, and leaves it in place.
  auto saved = save_settings_file(app, default_app_settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write settings file: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(home.settings_file()));
  // The folder under the settings name remains, and no temporary file sits beside it.
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

// A current-shape text with unknown keys loads as the defaults. The keys are a dither key inside a
// format object, a version key, and a history value nested 100000 levels deep. The next save
// writes only the known keys.
TEST_F(settings_file, CurrentShapeWithExtraKeysIsLoadedAndTheKeysGoAtTheNextSave) {
  fs::create_directories(home.app_dir());
  std::string text = app_settings_to_json_pretty(default_app_settings());
  // Inserted just before max_colors, inside the same object.
  text.replace(text.find("\"max_colors\""), 0, "\"dither\": \"bayer\",\n      ");
  // Position 1 is right after the opening brace, so these become the first top-level keys. The
  // history insertion comes after this one and so lands before version.
  text.replace(1, 0, "\n  \"version\": 3,");
  // An unknown key's value is skipped however deeply it nests.
  text.replace(1, 0, "\n  \"history\": " + testing::deeply_nested_json(100000) + ",");
  write_file(home.settings_file(), text);
  auto r = load_settings(app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, default_app_settings());
  EXPECT_EQ(logs.lines(), Lines{loaded_line()});

  // Saving the loaded record rewrites the file without the extra keys.
  ASSERT_TRUE(save_settings(app, save_args(*r)));
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(default_app_settings()));
}

// A flat object, a flat object with an unknown key, and a flat array each migrate on the first
// load and are written back. The second load then reads the current shape without migrating.
TEST_F(settings_file, FlatFilesAreMigratedAndWrittenBack) {
  const std::pair<const char*, std::string> cases[] = {
      {"object", full_legacy_text()},
      {"object with an unknown key", "{\"theme\": \"dark\"," + full_legacy_text().substr(1)},
      {"array",
       R"([12.5, 640, null, true, "width", "webm", "custom", "/media/clips", 128, true, false, 3, true, "#00ff00",)"
       R"( "medium", false, false, true, 500, 70, true, 1500, 3000, false, 2500, 5000, false])"},
  };
  fs::create_directories(home.app_dir());
  for (const auto& [name, text] : cases) {
    write_file(home.settings_file(), text);
    // The expected record comes from the same legacy parser and migration, applied to the same
    // text.
    AppSettings expected = migrate_legacy_settings(*parse_legacy_app_settings(text));
    testing::LogCapture first;
    auto r = load_settings(app);
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(*r, expected) << name;
    EXPECT_EQ(first.lines(), (Lines{info("Migrating legacy settings format"), saved_line()})) << name;
    // The file now holds the current shape, as an object, in the pretty form.
    EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(expected)) << name;

    testing::LogCapture second;
    auto again = load_settings(app);
    ASSERT_TRUE(again) << name << ": " << again.error();
    EXPECT_EQ(*again, expected) << name;
    EXPECT_EQ(second.lines(), Lines{loaded_line()}) << name;
  }
}

// Flat keys added at the top of a current-shape file are ignored. The file loads as the defaults
// with a plain loaded line and is not rewritten.
TEST_F(settings_file, CurrentShapeWinsOverFlatKeys) {
  fs::create_directories(home.app_dir());
  std::string text = app_settings_to_json_pretty(default_app_settings());
  text.replace(1, 0, "\n  \"fps\": 30, \"max_colors\": 16, \"preserve_colors_per_frame\": true,");
  write_file(home.settings_file(), text);
  auto r = load_settings(app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, default_app_settings());
  EXPECT_EQ(logs.lines(), Lines{loaded_line()});
  EXPECT_EQ(read_file(home.settings_file()), text);
}

// Each record is saved through the command and read back. The file must be exactly the pretty
// text, ending in '}' with no newline, and must load as an equal record.
TEST_F(settings_file, SaveThenLoadGivesAnEqualRecordAndThePrettyText) {
  std::vector<AppSettings> records(6, default_app_settings());
  records[1].global.fps = FpsValue::number(12.5f);
  records[1].global.width = 480;
  records[1].global.height = 270;
  records[2].global.custom_folder_path = "";
  // A quote, a newline and a non-ASCII character must all survive escaping and parsing.
  records[3].global.custom_folder_path = "/home/me/\"clips\"\n\xC3\xA9";
  records[3].formats.gif.compression = "extreme";
  // 4294967295 is the largest 32-bit unsigned value.
  records[4].formats.webm = {4294967295u, 0, false};
  records[5].global.custom_folder_path = std::string(20000, 'x');  // longer than what follows it
  records.push_back(default_app_settings());                       // a shorter text over a longer one

  for (std::size_t i = 0; i < records.size(); ++i) {
    testing::LogCapture capture;
    auto saved = save_settings(app, save_args(records[i]));
    ASSERT_TRUE(saved) << i << ": " << saved.error();
    const std::string text = read_file(home.settings_file());
    EXPECT_EQ(text, app_settings_to_json_pretty(records[i])) << i;
    // '}' is the last byte, so no newline follows the text.
    EXPECT_EQ(text.back(), '}') << i;
    auto loaded = load_settings(app);
    ASSERT_TRUE(loaded) << i << ": " << loaded.error();
    EXPECT_EQ(*loaded, records[i]) << i;
    EXPECT_EQ(capture.lines(), (Lines{saved_line(), loaded_line()})) << i;
  }
  EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

// Argument errors must be reported before any folder or file is created or written.
TEST_F(settings_file, RejectedArgumentsWriteNothing) {
  std::string without_location = app_settings_to_json(default_app_settings());
  // 28 is the length of "\"output_location\":\"project\",", so the whole key, its value and the
  // comma go.
  without_location.erase(without_location.find("\"output_location\":\"project\","), 28);
  const std::pair<CommandArgs, std::string> cases[] = {
      {save_args(without_location),
       "invalid args `settings` for command `save_settings`: missing field `output_location`"},
      {save_args(full_legacy_text()), "invalid args `settings` for command `save_settings`: missing field `global`"},
      {CommandArgs::from_json(*json::parse_argument("{}")),
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
  };
  // No folder and no file yet: the argument is decoded before anything is touched.
  for (const auto& [args, error] : cases) {
    auto r = save_settings(app, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
  // The failed saves did not even create the config folder.
  EXPECT_FALSE(fs::exists(home.config_home()));

  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  const std::string before = read_file(home.settings_file());
  testing::LogCapture capture;
  for (const auto& [args, error] : cases) {
    auto r = save_settings(app, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
  EXPECT_EQ(read_file(home.settings_file()), before);
  // Rejected saves neither change the file nor log anything.
  EXPECT_EQ(capture.lines(), Lines{});
}

// A text that is not valid UTF-8 fails at serialization, and the existing file stays as it was.
TEST_F(settings_file, TextsThatAreNotUtf8AreNotWritten) {
  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  const std::string before = read_file(home.settings_file());
  AppSettings bad = default_app_settings();
  bad.global.custom_folder_path = "clips\xC3";
  auto r = save_settings_file(app, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to serialize settings: a text is not valid UTF-8");
  EXPECT_EQ(read_file(home.settings_file()), before);
}

// A new file gets the usual mode of new files, an existing file keeps its own mode, and a file
// reached through a symbolic link stays behind a link.
TEST_F(settings_file, ReplacingKeepsPermissionBitsAndLinks) {
  // A new file gets the usual mode of new files.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // mask was read by setting the umask to 0 and restoring it right away.
  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  // With a umask of 022, for example, this is 0644.
  EXPECT_EQ(mode(home.settings_file()), static_cast<fs::perms>(0666 & ~mask));

  // An existing file keeps its own.
  fs::permissions(home.settings_file(), static_cast<fs::perms>(0640));
  AppSettings changed = default_app_settings();
  changed.formats.mp4.mp4_bitrate = 1234;
  ASSERT_TRUE(save_settings_file(app, changed));
  EXPECT_EQ(mode(home.settings_file()), static_cast<fs::perms>(0640));
  EXPECT_EQ(read_file(home.settings_file()), app_settings_to_json_pretty(changed));

  // A settings file that is a symbolic link stays one; the file it points to gets the text.
  fs::create_directories(home.root() / "dotfiles");
  fs::rename(home.settings_file(), home.root() / "dotfiles" / "vornak.json");
  // The link text is relative to the link's own folder and leads two levels up, to the moved file
  // in dotfiles.
  fs::create_symlink("../../dotfiles/vornak.json", home.settings_file());
  ASSERT_TRUE(save_settings_file(app, default_app_settings()));
  EXPECT_TRUE(fs::is_symlink(home.settings_file()));
  EXPECT_EQ(read_file(home.root() / "dotfiles" / "vornak.json"), app_settings_to_json_pretty(default_app_settings()));
  EXPECT_EQ(mode(home.root() / "dotfiles" / "vornak.json"), static_cast<fs::perms>(0640));
  // No temporary file is left in the target's folder.
  EXPECT_EQ(folder_entries(home.root() / "dotfiles"), std::vector<std::string>{"vornak.json"});
  auto loaded = load_settings(app);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, default_app_settings());
}

// A link whose target does not exist gets that file created with the usual mode, and the link
// keeps its text. A target in a missing folder, or a link that names itself, fails and leaves the
// link unchanged.
TEST_F(settings_file, ADanglingLinkGetsItsFileCreatedAndStaysALink) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  const fs::path dotfiles = home.root() / "dotfiles";
  fs::create_directories(dotfiles);
  // get_settings_path creates the app folder, so the links can be placed in it.
  ASSERT_TRUE(get_settings_path(app));
  const std::string text = app_settings_to_json_pretty(default_app_settings());

  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, link text
    fs::path file;                                     // what the links finally name
  };
  const Case cases[] = {
      {"relative link", {{home.settings_file(), "../../dotfiles/vornak.json"}}, dotfiles / "vornak.json"},
      {"absolute link", {{home.settings_file(), dotfiles / "absolute.json"}}, dotfiles / "absolute.json"},
      {"chain of links",
       {{home.settings_file(), "chain.json"}, {home.app_dir() / "chain.json", dotfiles / "final.json"}},
       dotfiles / "final.json"},
  };
  for (const auto& c : cases) {
    for (const auto& [link, target] : c.links) {
      // Removes the previous case's link before making this case's one.
      fs::remove(link);
      fs::create_symlink(target, link);
    }
    ASSERT_FALSE(fs::exists(c.file)) << c.name;
    // Only the lines from this save are compared, since logs covers the whole test.
    const std::size_t lines_before = logs.lines().size();
    EXPECT_TRUE(save_settings_file(app, default_app_settings())) << c.name;
    const Lines lines = logs.lines();
    EXPECT_EQ(Lines(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()), Lines{saved_line()})
        << c.name;
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << c.name;
      // The link text is unchanged, so the save wrote through the link rather than over it.
      EXPECT_EQ(fs::read_symlink(link), target) << c.name;
    }
    EXPECT_EQ(read_file(c.file), text) << c.name;
    // The created file gets 0666 minus the umask, like any new file.
    EXPECT_EQ(fs::status(c.file).permissions() & fs::perms::mask, static_cast<fs::perms>(0666 & ~mask)) << c.name;
    auto loaded = load_settings(app);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, default_app_settings()) << c.name;
  }
  // chain.json is removed so that the failing cases below leave only settings.json in the app
  // folder.
  fs::remove(home.app_dir() / "chain.json");
  EXPECT_EQ(folder_entries(dotfiles), (std::vector<std::string>{"absolute.json", "final.json", "vornak.json"}));

  // Links that name no file that can be made: the error, and the link stays as it was.
  struct Failing {
    const char* name;
    fs::path target;
    std::string error;
  };
  const Failing failing[] = {
      {"into a missing folder", home.root() / "nowhere" / "vornak.json",
       "Failed to write settings file: No such file or directory (os error 2)"},
      {"a loop", "settings.json", "Failed to write settings file: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& f : failing) {
    fs::remove(home.settings_file());
    fs::create_symlink(f.target, home.settings_file());
    auto r = save_settings_file(app, default_app_settings());
    ASSERT_FALSE(r) << f.name;
    EXPECT_EQ(r.error(), f.error) << f.name;
    EXPECT_EQ(fs::read_symlink(home.settings_file()), f.target) << f.name;
    // A failed save leaves no temporary file in the app folder.
    EXPECT_EQ(folder_entries(home.app_dir()), std::vector<std::string>{"settings.json"}) << f.name;
  }
}

}  // namespace
}  // namespace vornak
