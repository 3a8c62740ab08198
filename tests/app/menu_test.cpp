/*
 * Tests the application menu made by build_app_menu, the handling of menu events by
 * handle_menu_event, and the shell's menu model. The fixture builds a Runtime with 2 and a
 * PlatformApp on its executor. The tests check the bar's four menus and the File menu's entries,
 * and that only the exact id "bug_report" opens the feedback URL through the opener. They also
 * check how failures are logged. An opener function that returns an error is logged at once, the
 * real opener looks xdg-open up on PATH, and an xdg-open that starts and then fails is logged
 * later, after the handler has returned. The model tests cover insert positions, removal, copies
 * that share contents, and accelerator conversion to GTK syntax.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/menu.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace vornak::program {
namespace {

using shell::MenuItem;
using shell::StandardKind;

struct Fixture : ::testing::Test {
  Runtime runtime{2};
  PlatformApp app{runtime.executor()};
};

// Gives the items of an item's submenu. The item must have a submenu, and a failing items() is
// recorded as a test failure.
std::vector<MenuItem> items_of(const MenuItem& item) {
  auto items = item.submenu()->items();
  EXPECT_TRUE(items);
  return *items;
}

// Gives false for items that are not standard ones instead of reading a missing value.
bool is_standard(const MenuItem& item, StandardKind kind) { return item.standard() && item.standard()->kind == kind; }

using FrameMenu = Fixture;

TEST_F(FrameMenu, FileMenuIsAboutBugReportQuit) {
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu) << menu.error();
  auto bar = menu->items();
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->size(), 4u);
  std::vector<std::string> titles;
  for (const auto& m : *bar) titles.push_back(m.text());
  EXPECT_EQ(titles, (std::vector<std::string>{"_File", "_Edit", "_Window", "_Help"}));

  auto file = items_of((*bar)[0]);
  // The File menu is About, separator, Bug Report, separator, Quit, in that order.
  ASSERT_EQ(file.size(), 5u);
  ASSERT_TRUE(is_standard(file[0], StandardKind::about));
  shell::AboutInfo expected;
  expected.name = "Vornak";
  expected.version = "2.0.1";
  // The whole AboutInfo is compared with one where only name and version are set, so any other
  // field that is filled in fails here.
  EXPECT_EQ(file[0].standard()->about, expected);  // nothing but the name and the version
  EXPECT_FALSE(file[0].standard()->text.has_value());
  EXPECT_TRUE(file[1].is_separator());
  ASSERT_NE(file[2].plain(), nullptr);
  EXPECT_EQ(file[2].plain()->id, "bug_report");
  EXPECT_EQ(file[2].plain()->text, "Bug Report");
  EXPECT_TRUE(file[2].plain()->enabled);
  EXPECT_FALSE(file[2].plain()->accelerator.has_value());
  EXPECT_TRUE(file[3].is_separator());
  EXPECT_TRUE(is_standard(file[4], StandardKind::quit));
}

TEST_F(FrameMenu, OtherMenusAreTheShellsDefaults) {
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu);
  std::vector<MenuItem> bar = *menu->items();
  // Collects ids. A separator reports the id "separator", as the Edit menu's expected list shows.
  auto kinds = [](const std::vector<MenuItem>& items) {
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.id());
    return ids;
  };
  EXPECT_EQ(kinds(items_of(bar[1])),
            (std::vector<std::string>{"undo", "redo", "separator", "cut", "copy", "paste", "select_all"}));
  // Close Window left the File menu but is still offered in the Window menu.
  EXPECT_EQ(kinds(items_of(bar[2])), (std::vector<std::string>{"minimize", "maximize", "close_window"}));
  auto help = items_of(bar[3]);
  ASSERT_EQ(help.size(), 1u);
  ASSERT_TRUE(is_standard(help[0], StandardKind::about));
  // Both About items show the same name and version.
  auto file_about = items_of(bar[0])[0].standard()->about;
  EXPECT_EQ(help[0].standard()->about, file_about);
}

TEST_F(FrameMenu, OnlyBugReportOpensTheFeedbackAddress) {
  std::vector<std::string> opened;
  // The stub records each URL and reports success, so nothing is launched.
  UrlOpener opener = [&](const AppHandle&, const std::string& url, OpenFailure) -> Result<void> {
    opened.push_back(url);
    return {};
  };
  // Near misses in case, spacing and length, other menu ids and the empty id must all be ignored,
  // so the id has to match exactly.
  for (const char* id : {"Bug_Report", "BUG_REPORT", "bug_report ", "bug_repor", "quit", "about", "close_window", ""})
    handle_menu_event(app, shell::MenuEvent{id}, opener);
  EXPECT_TRUE(opened.empty());
  handle_menu_event(app, shell::MenuEvent{"bug_report"}, opener);
  ASSERT_EQ(opened.size(), 1u);
  // The full URL is compared character for character, so a change to any of its query fields fails
  // here.
  EXPECT_EQ(opened[0],
            "https://support.vornak.example/contact.php?direct=1&sku=VORNAK-GIF&subject=&priority=1&dept=28&email=&"
            "message=VornakApp_Feedback%0A%0A%0A%0A%0A");
}

TEST_F(FrameMenu, AnOpenerThatFailsWritesTheErrorLine) {
  testing::LogCapture logs;
  handle_menu_event(
      app, shell::MenuEvent{"bug_report"},
      [](const AppHandle&, const std::string&, OpenFailure) -> Result<void> { return fail("no browser here"); });
  EXPECT_TRUE(logs.contains("vornak", log::Level::error, "Failed to open bug report URL: no browser here"));
  // Exactly one record: the failure is logged once, with nothing else next to it.
  EXPECT_EQ(logs.records().size(), 1u);
}

TEST_F(FrameMenu, TheRealOpenerWithoutXdgOpenWritesTheErrorLine) {
  testing::TempDir empty;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  testing::LogCapture logs;
  handle_menu_event(app, shell::MenuEvent{"bug_report"});
  ::setenv("PATH", old_path.c_str(), 1);
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "vornak");
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_TRUE(records[0].message.starts_with("Failed to open bug report URL: ")) << records[0].message;
  // Something must follow the prefix, so the reason for the failure is not lost.
  EXPECT_GT(records[0].message.size(), std::string("Failed to open bug report URL: ").size());
}

// An opener that starts and then fails (xdg-open without a browser exits with 3 and says why on
// its standard error) is waited for off the caller's thread: the handler returns while the opener
// still runs, and its failure is logged when it ends.
TEST_F(FrameMenu, AnOpenerThatExitsWithAnErrorIsLoggedAfterTheHandlerReturned) {
  struct Case {
    std::string script;  // what the opener does once it may end
    std::string error;
  };
  // The first script echoes its first argument, which is the URL the handler passes, so the
  // expected message includes it.
  const std::string url(bug_report_url);
  // The expected errors show the rules: stderr is appended after the status, its lines are
  // trimmed, blank lines are dropped and the rest are joined with "; ". With no stderr only the
  // status is given, and a signal is named by its number.
  const Case cases[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
       "xdg-open exited with status 3: xdg-open: no method available for opening '" + url + "'"},
      {"printf 'first\\n\\n  second  \\n' >&2; exit 4", "xdg-open exited with status 4: first; second"},
      {"exit 3", "xdg-open exited with status 3"},
      {"kill -9 $$", "xdg-open was ended by signal 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A new folder for each case, so the release file of the case before is not there yet.
    testing::TempDir bin;
    const auto release = bin / "release";
    // Waits for the release the test gives only after the handler has returned (a handler that
    // waited for the opener would see it give up instead).
    testing::write_script(bin / "xdg-open", "i=0; while [ ! -e '" + release.string() +
                                                "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                                                "[ -e '" +
                                                release.string() + "' ] || { echo gave up >&2; exit 9; }\n" + c.script);
    // /usr/bin and /bin stay on PATH so the script finds sleep and touch. ScopedVariable puts PATH
    // back at the end of each iteration.
    testing::ScopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");
    testing::LogCapture logs;
    handle_menu_event(app, shell::MenuEvent{"bug_report"});
    // No record yet: the handler returned while the opener was still waiting for its release.
    EXPECT_TRUE(logs.records().empty());
    testing::write_file(release, "");
    // Polls the log for up to 60 s while the opener finishes on another thread.
    for (int i = 0; i < 600 && logs.records().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "vornak");
    EXPECT_EQ(records[0].level, log::Level::error);
    EXPECT_EQ(records[0].message, "Failed to open bug report URL: " + c.error);
  }
}

TEST_F(FrameMenu, AnOpenerThatSucceedsLogsNothing) {
  testing::TempDir bin;
  const auto done = bin / "done";
  // The script writes to stderr and still succeeds. That text must not be logged. The done file
  // shows that the script has run.
  testing::write_script(bin / "xdg-open", "echo 'a note on the way' >&2; touch '" + done.string() + "'");
  testing::ScopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");
  testing::LogCapture logs;
  handle_menu_event(app, shell::MenuEvent{"bug_report"});
  for (int i = 0; i < 600 && !std::filesystem::exists(done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(done));
  // A record for a success could come a little after the script ends, so the test waits a moment
  // before checking that none came.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time for a wrong line to show
  EXPECT_TRUE(logs.records().empty());
}

TEST(FrameMenuModel, PositionsAndRemoval) {
  shell::Submenu menu("m", "Menu");
  auto a = shell::make_plain_item("a", "A", true, std::nullopt);
  auto b = shell::make_plain_item("b", "B", false, "CmdOrCtrl+Shift+B");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(menu.append(*a));
  // Valid positions run from 0 to the current size. With one item, 2 is out of range.
  EXPECT_FALSE(menu.insert(*b, 2));  // past the end
  EXPECT_TRUE(menu.insert(*b, 0));
  // The separator goes between b and a, giving b, separator, a.
  EXPECT_TRUE(menu.insert(*shell::make_separator(), 1));
  auto ids = [&] {
    std::vector<std::string> out;
    auto items = menu.items();
    for (const auto& i : *items) out.push_back(i.id());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "separator", "a"}));
  // Three items means index 3 is past the end.
  EXPECT_FALSE(menu.remove_at(3));
  EXPECT_TRUE(menu.remove("separator"));
  // A second removal of the same id finds nothing and fails.
  EXPECT_FALSE(menu.remove("separator"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
  // A submenu taken out of a bar is the bar's submenu.
  shell::Menu bar;
  ASSERT_TRUE(bar.append(menu));
  // A copy of the submenu taken from the bar shares its items with menu, so the removal through
  // taken shows in ids().
  shell::Submenu taken = *(*bar.items())[0].submenu();
  ASSERT_TRUE(taken.remove_at(0));
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
  EXPECT_FALSE(menu.append(menu));  // a menu cannot hold itself
}

TEST(FrameMenuModel, Accelerators) {
  // CmdOrCtrl becomes <Control>, and a single-letter key is lower-cased.
  EXPECT_EQ(*shell::accelerator_to_gtk("CmdOrCtrl+Q"), "<Control>q");
  EXPECT_EQ(*shell::accelerator_to_gtk("Ctrl+Shift+F5"), "<Control><Shift>F5");
  EXPECT_EQ(*shell::accelerator_to_gtk("Alt+x"), "<Alt>x");
  // An unknown modifier, a missing key, "Ctrl++" and an empty id are all refused.
  EXPECT_FALSE(shell::accelerator_to_gtk("Hyper+Q"));
  EXPECT_FALSE(shell::accelerator_to_gtk("Ctrl+"));
  EXPECT_FALSE(shell::make_plain_item("x", "X", true, "Ctrl++"));
  EXPECT_FALSE(shell::make_plain_item("", "X", true, std::nullopt));
}

}  // namespace
}  // namespace vornak::program
