// The page's permission set: the generated table and the check of every plugin request.

#include "shell/plugins/permissions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "shell/plugins/arg_pattern.hpp"
#include "support/test_support.hpp"

namespace vornak::shell {
namespace {

namespace fs = std::filesystem;

// Points HOME and XDG_CONFIG_HOME at a temporary folder for the test's lifetime.
class FakeHome {
 public:
  // Saves both variables before changing them, so the destructor can put them back. HOME becomes a
  // fresh folder with a .config inside. XDG_CONFIG_HOME is unset, so code that follows the XDG
  // rules falls back to HOME/.config.
  FakeHome() {
    save("HOME");
    save("XDG_CONFIG_HOME");
    home_ = dir_.path() / "home" / "user";
    fs::create_directories(home_ / ".config");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Restores each saved variable, or unsets it if it was absent at the start. This runs before the
  // TempDir member is destroyed.
  ~FakeHome() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  const fs::path& home() const { return home_; }
  // Writes the user-dirs.dirs file that UserFolders::from_environment reads from the fake home's
  // .config.
  void user_dirs(std::string_view text) { testing::write_file(home_ / ".config" / "user-dirs.dirs", text); }

 private:
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // Declared first, so it is destroyed last, after home_ and saved_.
  testing::TempDir dir_;
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Builds a request from "plugin|op". With no "|", find gives npos, substr(0, npos) keeps the whole
// id, and npos + 1 wraps to 0, so op is the whole id too. Unparsable args record a failure and
// fall back to an empty object. local picks between a local and a remote page URL.
PluginRequest request(std::string_view id, std::string_view args_json = "{}", bool local = true,
                      std::string label = "main") {
  PluginRequest r;
  std::size_t bar = id.find('|');
  r.plugin = std::string(id.substr(0, bar));
  r.op = std::string(id.substr(bar + 1));
  auto args = json::parse_argument(args_json);
  EXPECT_TRUE(args.ok()) << args_json;
  r.args = args.ok() ? args.value() : json::Value::object({});
  r.window_label = std::move(label);
  r.local_page = local;
  r.page_url = local ? "vornak://localhost/index.html" : "https://example.com/page";
  return r;
}

// Quotes a path as a JSON string, for embedding in args text.
std::string quoted(const fs::path& p) { return json::quote(p.string()); }

// The table is compared element by element in order, so its operations and fs_allow lists must
// hold exactly these entries in this order.
TEST(CapabilityTable, HoldsExactlyTheAllowedOperationsAndScopes) {
  const CapabilityTable& t = capability_table();
  EXPECT_EQ(t.identifier, "default");
  ASSERT_EQ(t.windows.size(), 1u);
  EXPECT_EQ(t.windows[0], "main");
  // local_only set means every operation in the table is refused to a page that is not local.
  EXPECT_TRUE(t.local_only);
  const std::vector<std::string_view> expected = {
      "app|identifier",
      "app|name",
      "app|shell_version",
      "app|version",
      // The local-file server's address: what the local-file protocol needs on this platform.
      "asset|base",
      "dialog|ask",
      "dialog|confirm",
      "dialog|message",
      "dialog|open",
      "dialog|save",
      "event|emit",
      "event|emit_to",
      "event|listen",
      "event|unlisten",
      "fs|exists",
      "fs|mkdir",
      "fs|read_dir",
      "fs|read_file",
      "fs|read_text_file",
      "fs|read_text_file_lines",
      "image|from_bytes",
      "image|from_path",
      "image|new",
      "image|rgba",
      "image|size",
      "log|log",
      "menu|append",
      "menu|create_default",
      "menu|get",
      "menu|insert",
      "menu|is_checked",
      "menu|is_enabled",
      "menu|items",
      "menu|new",
      "menu|popup",
      "menu|prepend",
      "menu|remove",
      "menu|remove_at",
      "menu|set_accelerator",
      "menu|set_as_app_menu",
      "menu|set_as_help_menu_for_nsapp",
      "menu|set_as_window_menu",
      "menu|set_as_windows_menu_for_nsapp",
      "menu|set_checked",
      "menu|set_enabled",
      "menu|set_icon",
      "menu|set_text",
      "menu|text",
      "path|basename",
      "path|dirname",
      "path|extname",
      "path|is_absolute",
      "path|join",
      "path|normalize",
      "path|resolve",
      "path|resolve_directory",
      "resources|close",
      "shell|execute",
      "shell|open",
      "tray|get_by_id",
      "tray|new",
      "tray|remove_by_id",
      "tray|set_icon",
      "tray|set_icon_as_template",
      "tray|set_menu",
      "tray|set_show_menu_on_left_click",
      "tray|set_temp_dir_path",
      "tray|set_title",
      "tray|set_tooltip",
      "tray|set_visible",
      "webview|get_all_webviews",
      "webview|internal_toggle_devtools",
      "webview|webview_position",
      "webview|webview_size",
      "window|available_monitors",
      "window|current_monitor",
      "window|cursor_position",
      "window|get_all_windows",
      "window|inner_position",
      "window|inner_size",
      "window|is_always_on_top",
      "window|is_closable",
      "window|is_decorated",
      "window|is_enabled",
      "window|is_focused",
      "window|is_fullscreen",
      "window|is_maximizable",
      "window|is_maximized",
      "window|is_minimizable",
      "window|is_minimized",
      "window|is_resizable",
      "window|is_visible",
      "window|monitor_from_point",
      "window|outer_position",
      "window|outer_size",
      "window|primary_monitor",
      "window|scale_factor",
      "window|start_dragging",
      "window|theme",
      "window|title",
      "window|toggle_maximize",
  };
  EXPECT_EQ(std::vector<std::string_view>(t.operations.begin(), t.operations.end()), expected);
  EXPECT_EQ(std::vector<std::string_view>(t.fs_allow.begin(), t.fs_allow.end()),
            (std::vector<std::string_view>{"$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$PICTURE/**",
                                           "$VIDEO/**", "/**"}));
  EXPECT_TRUE(t.fs_deny.empty());
  ASSERT_EQ(t.execute_allow.size(), 1u);
  // Only one program may be run. Its three arguments are matched one for one: a fixed text first,
  // then two validator patterns.
  const auto& shrinkle = t.execute_allow[0];
  EXPECT_EQ(shrinkle.name, "bin/shrinkle");
  EXPECT_TRUE(shrinkle.sidecar);
  ASSERT_EQ(shrinkle.args.size(), 3u);
  // An argument that is not a validator is a fixed text that must be equal.
  EXPECT_FALSE(shrinkle.args[0].validator);
  EXPECT_EQ(shrinkle.args[0].text, "-b");
  EXPECT_TRUE(shrinkle.args[1].validator);
  EXPECT_EQ(shrinkle.args[1].text, "--lossy=[0-9]+");
  EXPECT_TRUE(shrinkle.args[2].validator);
  EXPECT_EQ(shrinkle.args[2].text, ".*");
}

// Each case holds a request and the exact error expected, or nothing if it should be admitted. The
// home folder is faked so the video path lies under the table's user folders.
TEST(PermissionCheck, DecidesEachRequestAsTheSetSays) {
  FakeHome home;
  const fs::path video = home.home() / "Videos" / "clip.mp4";
  // The program and sidecar option shared by the execute cases. Without sidecar true, the same
  // program is refused.
  const std::string shrinkle = R"("program": "bin/shrinkle", "options": {"sidecar": true})";
  struct Case {
    std::string name;
    PluginRequest req;
    std::optional<std::string> error;  // nothing: admitted
  } cases[] = {
      {"existence check in the videos folder", request("fs|exists", "{\"path\": " + quoted(video) + "}"), {}},
      {"the same from a remote page", request("fs|exists", "{\"path\": " + quoted(video) + "}", false),
       "the page at https://example.com/page is not a local page"},
      {"a dot folder under home",
       request("fs|exists", "{\"path\": " + quoted(home.home() / ".config/app.vornak/settings.json") + "}"),
       {}},
      {"a path outside the user's folders", request("fs|read_text_file", R"({"path": "/etc/hostname"})"), {}},
      {"a relative path", request("fs|exists", R"({"path": "clip.mp4"})"), "path clip.mp4 is not in the allowed scope"},
      {"no path", request("fs|exists", R"({})"), "operation fs|exists needs a path"},
      {"a path that is not a text", request("fs|exists", R"({"path": 5})"), "operation fs|exists needs a path"},
      {"set title", request("window|set_title", R"({"label": "main", "value": "x"})"),
       "operation window|set_title is not allowed"},
      {"set size", request("window|set_size", R"({"label": "main"})"), "operation window|set_size is not allowed"},
      {"close the window", request("window|close", R"({})"), "operation window|close is not allowed"},
      {"a window read", request("window|inner_size", R"({"label": "main"})"), {}},
      {"writing a file", request("fs|write_file", R"({"path": "/tmp/x"})"), "operation fs|write_file is not allowed"},
      {"removing a file", request("fs|remove", R"({"path": "/tmp/x"})"), "operation fs|remove is not allowed"},
      {"an unknown facility", request("clipboard|read_text"), "operation clipboard|read_text is not allowed"},
      {"an unknown operation", request("path|nothing"), "operation path|nothing is not allowed"},
      {"a long-running child", request("shell|spawn", "{" + shrinkle + ", \"args\": []}"),
       "operation shell|spawn is not allowed"},
      {"writing to a child", request("shell|stdin_write", R"({"pid": 1, "buffer": "x"})"),
       "operation shell|stdin_write is not allowed"},
      {"killing a child", request("shell|kill", R"({"pid": 1})"), "operation shell|kill is not allowed"},
      {"another window", request("path|join", R"({"paths": ["a"]})", true, "second"),
       "the window second may not call path|join"},
      {"event subscription", request("event|listen", R"({"event": "conversion-progress", "handler": 1})"), {}},
      {"running ffmpeg",
       request("shell|execute", R"({"program": "bin/ffmpeg", "args": ["-version"], "options": {"sidecar": true}})"),
       "program bin/ffmpeg is not allowed"},
      {"shrinkle with letters for the level",
       request("shell|execute", "{" + shrinkle + R"(, "args": ["-b", "--lossy=ab", "/tmp/a.gif"]})"),
       "argument 2 of program bin/shrinkle is not allowed: --lossy=ab"},
      {"shrinkle as the engine runs it",
       request("shell|execute", "{" + shrinkle + R"(, "args": ["-b", "--lossy=60", "/tmp/my clip.gif"]})"),
       {}},
      {"shrinkle not as a sidecar",
       request("shell|execute", R"({"program": "bin/shrinkle", "args": ["-b", "--lossy=60", "/tmp/a.gif"]})"),
       "program bin/shrinkle is not allowed"},
      {"shrinkle with too few arguments",
       request("shell|execute", "{" + shrinkle + R"(, "args": ["-b", "--lossy=60"]})"),
       "program bin/shrinkle takes 3 arguments, not 2"},
      {"shrinkle with too many arguments",
       request("shell|execute", "{" + shrinkle + R"(, "args": ["-b", "--lossy=60", "a", "b"]})"),
       "program bin/shrinkle takes 3 arguments, not 4"},
      {"shrinkle with another first argument",
       request("shell|execute", "{" + shrinkle + R"(, "args": ["-O3", "--lossy=60", "a"]})"),
       "argument 1 of program bin/shrinkle is not allowed: -O3"},
      {"opening a web address", request("shell|open", R"({"path": "https://example.com/bugs"})"), {}},
      {"opening a mail address", request("shell|open", R"({"path": "mailto:someone@example.com"})"), {}},
      {"opening a telephone number", request("shell|open", R"({"path": "tel:+123456"})"), {}},
      {"opening a local file", request("shell|open", R"({"path": "file:///etc/passwd"})"),
       "the address file:///etc/passwd may not be opened: only web, mail and telephone addresses"},
      {"opening a program", request("shell|open", R"({"path": "/usr/bin/xterm"})"),
       "the address /usr/bin/xterm may not be opened: only web, mail and telephone addresses"},
      {"a script address", request("shell|open", R"x({"path": "javascript:alert(1)"})x"),
       "the address javascript:alert(1) may not be opened: only web, mail and telephone addresses"},
      {"a web address with a line break", request("shell|open", "{\"path\": \"https://example.com/\\n--flag\"}"),
       "the address https://example.com/\n--flag may not be opened: only web, mail and telephone addresses"},
  };
  // SCOPED_TRACE adds the case name to any failure inside this loop pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_request(c.req);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// Order of checks: operation, then page, then path scope. Both requests use a relative path from a
// remote page. The refused operation reports the operation, and the allowed one stops at the page
// without reaching the scope.
TEST(PermissionCheck, ChecksTheOperationBeforeThePageAndThePageBeforeTheScope) {
  // A refused operation from a remote page reports the operation; an allowed one the page.
  auto op = check_request(request("fs|write_file", R"({"path": "relative"})", false));
  EXPECT_EQ(op.error(), "operation fs|write_file is not allowed");
  auto page = check_request(request("fs|exists", R"({"path": "relative"})", false));
  EXPECT_EQ(page.error(), "the page at https://example.com/page is not a local page");
}

// A validator must match the whole argument. Extra text before or after, an empty number, a space,
// a trailing line break, a leading space and upper case are all refused.
TEST(PermissionCheck, ValidatorsMustCoverTheWholeArgument) {
  const std::string head = R"({"program": "bin/shrinkle", "options": {"sidecar": true}, "args": ["-b", )";
  // Argument numbers in the error messages count from 1, so the level is argument 2.
  for (std::string level :
       {"x--lossy=60", "--lossy=60x", "--lossy=", "--lossy=6 0", "--lossy=60\n", " --lossy=60", "--LOSSY=60"}) {
    SCOPED_TRACE(level);
    auto r = check_request(request("shell|execute", head + json::quote(level) + R"(, "/tmp/a.gif"]})"));
    EXPECT_FALSE(r.ok());
  }
  // Any non-empty run of digits passes, including 0 and 200; the pattern sets no range.
  for (std::string level : {"--lossy=0", "--lossy=30", "--lossy=90", "--lossy=200"}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(check_request(request("shell|execute", head + json::quote(level) + R"(, "/tmp/a.gif"]})")).ok());
  }
  // "-b" is a fixed text, not a pattern.
  auto fixed = check_request(
      request("shell|execute",
              R"({"program": "bin/shrinkle", "options": {"sidecar": true}, "args": ["-bb", "--lossy=60", "a"]})"));
  EXPECT_FALSE(fixed.ok());
}

// The level, file and address cases each cover both outcomes at a megabyte: digits only pass, a
// letter at either end fails, and a trailing line break or space fails.
TEST(PermissionCheck, DecidesMegabyteArgumentsAndAddresses) {
  // Each argument rule and the address rule judge a long text in one pass: a megabyte of it is
  // decided like a short one.
  const std::size_t mb = 1 << 20;
  const std::string head = R"({"program": "bin/shrinkle", "options": {"sidecar": true}, "args": [)";
  auto execute = [&](const std::string& b, const std::string& level, const std::string& file) {
    return request("shell|execute",
                   head + json::quote(b) + ", " + json::quote(level) + ", " + json::quote(file) + "]}");
  };
  // A megabyte of digits is admitted both as the --lossy level and after "tel:+".
  const std::string digits(mb, '7');
  const std::string long_path = "/tmp/" + std::string(mb, 'a') + ".gif";
  struct Case {
    std::string name;
    PluginRequest req;
    bool admitted;
  } cases[] = {
      {"a megabyte file argument", execute("-b", "--lossy=60", long_path), true},
      {"a megabyte of digits for the level", execute("-b", "--lossy=" + digits, "/tmp/a.gif"), true},
      {"a megabyte of digits and then a letter", execute("-b", "--lossy=" + digits + "x", "/tmp/a.gif"), false},
      {"a letter and then a megabyte of digits", execute("-b", "--lossy=x" + digits, "/tmp/a.gif"), false},
      {"a megabyte file argument with a line break at its end", execute("-b", "--lossy=60", long_path + "\n"), false},
      {"a megabyte first argument", execute("-b" + std::string(mb, 'b'), "--lossy=60", "/tmp/a.gif"), false},
      {"a megabyte web address",
       request("shell|open", "{\"path\": " + json::quote("https://example.com/" + std::string(mb, 'p')) + "}"), true},
      {"a megabyte web address with a space at its end",
       request("shell|open", "{\"path\": " + json::quote("https://example.com/" + std::string(mb, 'p') + " ") + "}"),
       false},
      {"a megabyte mail address",
       request("shell|open", "{\"path\": " + json::quote("mailto:" + std::string(mb, 'm')) + "}"), true},
      {"a megabyte telephone number", request("shell|open", "{\"path\": " + json::quote("tel:+" + digits) + "}"), true},
      {"a megabyte of something else",
       request("shell|open", "{\"path\": " + json::quote("ftp://" + std::string(mb, 'f')) + "}"), false},
  };
  // On failure the error is cut to 120 characters so the megabyte of text is not printed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_request(c.req);
    EXPECT_EQ(r.ok(), c.admitted) << (r.ok() ? std::string() : r.error().substr(0, 120));
  }
}

// arg_pattern accepts a small subset of regular expressions. It supports literals, ".", classes
// with ranges, negation, a leading or trailing "-" and an escaped "]", and the quantifiers ?, *
// and +. Matching is always against the whole text.
TEST(ArgPattern, MatchesTheSupportedFormsAndNothingElse) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  } cases[] = {
      {"--lossy=[0-9]+", "--lossy=60", true},
      {"--lossy=[0-9]+", "--lossy=", false},
      {"--lossy=[0-9]+", "--lossy=6a", false},
      {".*", "", true},
      {".*", "/tmp/my clip.gif", true},
      {".*", std::string_view("a\0b", 3), true},
      {".*", "a\nb", false},  // "." takes no line break
      {".*", "a\rb", false},
      {"a?b", "b", true},
      {"a?b", "ab", true},
      {"a?b", "aab", false},
      {"x*y*z", "xxz", true},
      {"x*y*z", "yz", true},
      {"x*y*z", "xyx", false},
      {"[^/]+\\.gif", "clip.gif", true},
      {"[^/]+\\.gif", "a/clip.gif", false},
      {"[^/]+\\.gif", "clipxgif", false},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[\\]]", "]", true},
      {"a+a+a+b", "aaab", true},
      {"a+a+a+b", "aab", false},
  };
  // Every pattern in the first list must count as supported before its match result means
  // anything.
  for (const Case& c : cases) {
    EXPECT_TRUE(arg_pattern::supported(c.pattern)) << c.pattern;
    EXPECT_EQ(arg_pattern::matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // Other forms of the regular-expression language are refused, and then match nothing.
  for (std::string_view pattern : {"(a|b)", "a|b", "a{2}", "^a", "a$", "\\d+", "[]", "[a", "[[:digit:]]", "a*?", "a++",
                                   "*a", "\\", "[z-a]", "a\\n"}) {
    // Unsupported forms include groups, alternation, counted repeats, anchors, class shorthands,
    // empty or unterminated classes, named classes, lazy or possessive quantifiers, a quantifier
    // with nothing before it, a trailing backslash, a reversed range and escapes such as \n.
    EXPECT_FALSE(arg_pattern::supported(pattern)) << pattern;
    // An unsupported pattern matches nothing, not even "a".
    EXPECT_FALSE(arg_pattern::matches(pattern, "a")) << pattern;
  }
  // Every validator of the shipped table is of the supported forms (the build checks it too).
  for (const auto& program : capability_table().execute_allow) {
    for (const auto& arg : program.args) {
      if (arg.validator) {
        EXPECT_TRUE(arg_pattern::supported(arg.text)) << arg.text;
      }
    }
  }
}

// A one-program table whose validator uses an unsupported group. The check refuses the request and
// names the validator, instead of matching "ab".
TEST(PermissionCheck, RefusesAValidatorOfAnUnsupportedForm) {
  const std::string_view window[] = {"main"};
  const std::string_view execute[] = {"shell|execute"};
  const CapabilityTable::ProgramArg args[] = {{true, "(a|b)+"}};
  const CapabilityTable::Program programs[] = {{"bin/shrinkle", true, args}};
  // Field order is identifier, windows, local_only, operations, fs_allow, fs_deny, execute_allow;
  // fs_allow and fs_deny are empty here.
  const CapabilityTable table{"test", window, true, execute, {}, {}, programs};
  Permissions p(table, UserFolders{});
  auto r =
      p.check(request("shell|execute", R"({"program": "bin/shrinkle", "options": {"sidecar": true}, "args": ["ab"]})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the validator (a|b)+ of program bin/shrinkle is not supported");
}

// A table with only the user's own folders, to see the variables and ".." at work.
const std::string_view home_only_patterns[] = {"$HOME/**", "$VIDEO/**"};
// A table allowing only fs|exists for window main, with a scope limited to the home and video
// folders.
const std::string_view main_window[] = {"main"};
const std::string_view exists_only[] = {"fs|exists"};
const CapabilityTable home_only{"test", main_window, true, exists_only, home_only_patterns, {}, {}};

// $HOME in user-dirs.dirs is expanded and absolute paths are kept. Comment lines and leading
// spaces are skipped. Folders the file does not name fall back to Documents and Downloads under
// home.
TEST(PermissionScope, ResolvesDotDotBeforeMatchingAndKnowsTheUserFolders) {
  FakeHome home;
  home.user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_VIDEOS_DIR=\"/srv/media/videos\"\n"
      "  XDG_PICTURES_DIR=\"$HOME\"\n");
  auto folders = UserFolders::from_environment();
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders->home, home.home());
  EXPECT_EQ(folders->desktop, home.home() / "Schreibtisch");
  EXPECT_EQ(folders->video, fs::path("/srv/media/videos"));
  EXPECT_EQ(folders->picture, home.home());
  EXPECT_EQ(folders->document, home.home() / "Documents");  // not named: the usual default
  EXPECT_EQ(folders->download, home.home() / "Downloads");

  // Paths are normalized before matching. So h + "/a/../../../etc" becomes /etc and is out, while
  // h + "/a/../b.mp4" stays in. "/" and a relative path match no pattern.
  Permissions p(home_only, *folders);
  const std::string h = home.home().string();
  struct Case {
    std::string path;
    bool in;
  } cases[] = {
      {h, true},
      {h + "/clip.mp4", true},
      {h + "/.cache/x/y.gif", true},
      {h + "//a/./b", true},
      {h + "/../etc/passwd", false},
      {h + "/a/../../../etc", false},
      {h + "/a/../b.mp4", true},
      {h + "x/clip.mp4", false},  // a sibling whose name starts like home
      {"/srv/media/videos/clip.webm", true},
      {"/srv/media/videos/../secret", false},
      {"/etc/passwd", false},
      {"/", false},
      {"relative/path", false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.path_in_scope(c.path), c.in) << c.path;

  // With the literal-leading-dot rule a wildcard no longer admits dot names.
  Permissions strict(home_only, *folders, /*require_literal_leading_dot=*/true);
  // With the strict rule, "**" no longer descends into .cache, but an ordinary name under home
  // still matches.
  EXPECT_FALSE(strict.path_in_scope(h + "/.cache/x"));
  EXPECT_TRUE(strict.path_in_scope(h + "/cache/x"));
}

// The home folder's text is escaped before it becomes a pattern. Its brackets and star match only
// themselves, not a or b followed by anything.
TEST(PermissionScope, AFolderWithGlobCharactersIsTakenLiterally) {
  FakeHome home;
  UserFolders folders;
  folders.home = "/home/[ab]*";
  // The videos folder is not known: its pattern admits nothing (it must not become "/**").
  Permissions p(home_only, folders);
  // Only the literal folder name matches; "/home/a" does not.
  EXPECT_TRUE(p.path_in_scope("/home/[ab]*/clip.mp4"));
  EXPECT_FALSE(p.path_in_scope("/home/a/clip.mp4"));
  EXPECT_FALSE(p.path_in_scope("/etc/passwd"));
}

TEST(Glob, MatchesWholePaths) {
  struct Case {
    std::string_view pattern, path;
    bool match;
  } cases[] = {
      {"/**", "/", true},
      {"/**", "/a/b/c.mp4", true},
      {"/**", "relative", false},
      {"/home/u/**", "/home/u", true},
      {"/home/u/**", "/home/u/a/b", true},
      {"/home/u/**", "/home/user", false},
      {"/home/u/**", "/home/u/.config/x", true},
      {"/a/**/c", "/a/c", true},
      {"/a/**/c", "/a/b/x/c", true},
      {"/a/**/c", "/a/b/x/d", false},
      {"/a/*/c", "/a/b/c", true},
      {"/a/*/c", "/a/b/x/c", false},
      {"/a/*", "/a/.hidden", true},
      {"/a/?.mp4", "/a/x.mp4", true},
      {"/a/?.mp4", "/a/xy.mp4", false},
      {"/a/*.mp4", "/a/clip.mp4", true},
      {"/a/*.mp4", "/a/CLIP.MP4", false},
      {"/a/[0-9].gif", "/a/5.gif", true},
      {"/a/[!0-9].gif", "/a/5.gif", false},
      {"/a/[!0-9].gif", "/a/x.gif", true},
      {"/a/\\*", "/a/*", true},
      {"/a/\\*", "/a/b", false},
      {"/a/[", "/a/[", true},
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "", false},
      {"ma*", "main", true},
      {"*", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
  // With the third argument true, a wildcard does not match a name starting with "." unless the
  // pattern spells the dot out. This holds for "**" crossing a .git folder too.
  EXPECT_FALSE(glob_match("/a/*", "/a/.hidden", true));
  EXPECT_TRUE(glob_match("/a/.*", "/a/.hidden", true));
  EXPECT_FALSE(glob_match("/a/**/x", "/a/.git/x", true));
  EXPECT_TRUE(glob_match("/a/**/x", "/a/.git/x", false));
}

// ".." at the root stays at the root, so "/a/b/../../.." gives "/". A relative path keeps a
// leading "..", and empty text becomes ".".
TEST(NormalizePath, FoldsDotsAndSlashes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"/", "/"},      {"//a//b/", "/a/b"},    {"/a/./b", "/a/b"}, {"/a/../b", "/b"},
      {"/../..", "/"}, {"/a/b/../../..", "/"}, {"a/../..", ".."},  {"", "."},
      {"./a/", "a"},   {"/a/b/.", "/a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vornak::shell
