// A path with a NUL character in it names another file than the text says ("/etc/passwd\0.mp4" is
// /etc/passwd to the system), so every door through which the page hands in a path refuses it:
// the bridge (permission check, plugins, commands), the plugins called directly, and the scope.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/dispatcher.hpp"
#include "shell/bridge.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_support.hpp"

namespace vornak::shell {
namespace {

namespace fs = std::filesystem;

// Waits at most 60 seconds, so a call that never settles fails the test instead of hanging it. The
// outcome returned then is not ok, and its text matches no expected error, so the case also fails
// its own comparison.
CallOutcome wait(std::future<CallOutcome> future) {
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not settle";
    return CallOutcome{false, "<not settled>"};
  }
  return future.get();
}

// The fixture is a bridge built from the app, dispatch_command and check_request, holding the fs,
// path and shell plugins. Requests go in either through the bridge (send) or straight to a plugin
// (direct).
class NulPath : public ::testing::Test {
 protected:
  NulPath() {
    context.app = &app;
    for (PluginPtr& p : plugins) {
      // The shell plugin is initialised with opening turned on. A refusal of shell|open here
      // therefore cannot come from opening being turned off, which gives a different text.
      auto settings = json::parse_argument(p->name() == "shell" ? R"({"open": true})" : "{}");
      EXPECT_TRUE(p->init(settings.value(), context).ok());
      // The bridge gets raw pointers only, and the plugins vector keeps ownership. bridge is
      // declared after plugins, so it is destroyed before them.
      bridge.add_plugin(p.get());
    }
  }

  CallOutcome send(const std::string& message) {
    // The promise sits in a shared_ptr held by the callback. If the bridge answers after wait has
    // given up and send has returned, set_value still reaches a live promise.
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    bridge.handle(message, Caller{"main", "vornak://localhost/index.html", true, true},
                  [promise](CallOutcome o) { promise->set_value(std::move(o)); });
    return wait(promise->get_future());
  }

  // Hands the request straight to the named plugin, so neither the bridge nor its permission check
  // sees it. The window label and local_page match the caller that send uses.
  CallOutcome direct(std::string_view plugin, std::string op, const std::string& args) {
    PluginRequest request;
    request.plugin = std::string(plugin);
    request.op = std::move(op);
    request.args = json::parse_argument(args).value();
    request.window_label = "main";
    request.local_page = true;
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    // Only a plugin whose name matches and whose handle accepts the op is waited on. When none
    // does, the not-handled outcome comes back at once.
    for (PluginPtr& p : plugins)
      if (p->name() == plugin && p->handle(request, [promise](CallOutcome o) { promise->set_value(std::move(o)); }))
        return wait(promise->get_future());
    return CallOutcome{false, "<not handled>"};
  }

  // Declared first, so it is built before the plugins are initialised in the constructor body and
  // destroyed after every other member.
  testing::TemporaryHome home;
  testing::TempDir dir;
  // Two worker threads. runtime must be declared before app, because app is built from
  // runtime.executor() and members are constructed in declaration order.
  Runtime runtime{2};
  PlatformApp app{runtime.executor(), testing::bin_dir()};
  PluginContext context;
  std::vector<PluginPtr> plugins = [] {
    std::vector<PluginPtr> list;
    list.push_back(make_fs_plugin());
    list.push_back(make_path_plugin());
    list.push_back(make_shell_plugin());
    return list;
  }();
  // Declared last, so app and the plugins already exist when the bridge is built.
  Bridge bridge{app, dispatch_command, check_request};
};

// The length must be given, because the const char* constructor would stop at the NUL. The 11
// characters of "/etc/passwd", the NUL and the 4 of ".mp4" make 16.
const std::string nul_path = std::string("/etc/passwd\0.mp4", 16);

// Turns a string into a JSON string literal so it can be spliced into the request texts below.
std::string q(const std::string& s) { return json::quote(s); }

TEST_F(NulPath, EveryDoorOfTheBridgeRefusesIt) {
  // Guards the test itself: if the NUL and ".mp4" had been lost, every case below would send an
  // ordinary path.
  ASSERT_EQ(nul_path.size(), 16u);
  const std::string p = q(nul_path);
  // If mkdir honoured only the part before the NUL, it would create dir/made, which the test
  // checks for after the loop.
  const std::string folder = q((dir / "made").string() + std::string("\0x", 2));
  // The part before the NUL names the clip made just before the loop, so a refusal cannot be put
  // down to a missing input file.
  const std::string video = q((dir / "clip.mp4").string() + std::string("\0.txt", 5));
  // "/nonexistent-vornak/" is 20 characters, "a.gif" is 5, then the NUL and "x": 27 in all. As the
  // third element of shrinkle's args, it is reported as argument 3.
  const std::string gif = q(std::string("/nonexistent-vornak/a.gif\0x", 27));
  const std::string out = q((dir / "out").string());
  // Settings that are valid on their own, so the only bad argument in each conversion case is the
  // NUL path.
  const std::string settings = R"("settings": {"fps": 10, "format": "gif"})";
  struct Case {
    std::string cmd, args, error;
  } cases[] = {
      // Plugins: refused by the permission check, before any plugin sees them.
      {"plugin:fs|exists", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|exists: path contains a NUL character"},
      {"plugin:fs|read_file", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_file: path contains a NUL character"},
      {"plugin:fs|read_text_file", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_text_file: path contains a NUL character"},
      {"plugin:fs|read_text_file_lines", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_text_file_lines: path contains a NUL character"},
      {"plugin:fs|read_dir", "{\"path\": " + q(std::string("/etc\0/x", 7)) + "}",
       "invalid argument `path` of fs|read_dir: path contains a NUL character"},
      {"plugin:fs|mkdir", "{\"path\": " + folder + ", \"recursive\": true}",
       "invalid argument `path` of fs|mkdir: path contains a NUL character"},
      {"plugin:path|dirname", "{\"path\": " + p + "}",
       "invalid argument `path` of path|dirname: path contains a NUL character"},
      {"plugin:path|basename", "{\"path\": " + p + "}",
       "invalid argument `path` of path|basename: path contains a NUL character"},
      {"plugin:path|extname", "{\"path\": " + p + "}",
       "invalid argument `path` of path|extname: path contains a NUL character"},
      {"plugin:path|normalize", "{\"path\": " + p + "}",
       "invalid argument `path` of path|normalize: path contains a NUL character"},
      {"plugin:path|is_absolute", "{\"path\": " + p + "}",
       "invalid argument `path` of path|is_absolute: path contains a NUL character"},
      {"plugin:path|join", "{\"paths\": [\"/etc\", " + p + "]}",
       "invalid argument `paths` of path|join: path contains a NUL character"},
      {"plugin:path|resolve", "{\"paths\": [" + p + "]}",
       "invalid argument `paths` of path|resolve: path contains a NUL character"},
      {"plugin:path|resolve_directory", "{\"directory\": \"home\", \"path\": " + p + "}",
       "invalid argument `path` of path|resolve_directory: path contains a NUL character"},
      {"plugin:dialog|open", "{\"options\": {\"defaultPath\": " + p + "}}",
       "invalid argument `options.defaultPath` of dialog|open: path contains a NUL character"},
      {"plugin:dialog|save", "{\"options\": {\"defaultPath\": " + p + "}}",
       "invalid argument `options.defaultPath` of dialog|save: path contains a NUL character"},
      {"plugin:shell|open", "{\"path\": " + q(std::string("https://example.com/\0--x", 24)) + "}",
       "invalid argument `path` of shell|open: address contains a NUL character"},
      {"plugin:shell|execute",
       R"({"program": "bin/shrinkle", "options": {"sidecar": true}, "args": ["-b", "--lossy=60", )" + gif + "]}",
       "invalid argument `args` of shell|execute: argument 3 contains a NUL character"},
      // The program's commands: refused while their arguments are decoded.
      {"convert_to_gif", "{\"inputPath\": " + video + ", \"outputPath\": " + out + ", " + settings + "}",
       "invalid args `inputPath` for command `convert_to_gif`: path contains a NUL character"},
      {"convert_to_gif",
       "{\"inputPath\": \"/nonexistent-vornak/i.mp4\", \"outputPath\": " + video + ", " + settings + "}",
       "invalid args `outputPath` for command `convert_to_gif`: path contains a NUL character"},
      {"convert_to_webp", "{\"inputPath\": " + video + ", \"outputPath\": " + out + ", " + settings + "}",
       "invalid args `inputPath` for command `convert_to_webp`: path contains a NUL character"},
      {"convert_to_webm",
       "{\"inputPath\": \"/nonexistent-vornak/i.mp4\", \"outputPath\": " + video + ", " + settings + "}",
       "invalid args `outputPath` for command `convert_to_webm`: path contains a NUL character"},
      {"convert_to_mp4", "{\"inputPath\": " + video + ", \"outputPath\": " + out + ", " + settings + "}",
       "invalid args `inputPath` for command `convert_to_mp4`: path contains a NUL character"},
      {"open_folder", "{\"path\": " + q(std::string("/nonexistent-vornak\0/x", 22)) + "}",
       "invalid args `path` for command `open_folder`: path contains a NUL character"},
      {"get_video_info", "{\"inputPath\": " + video + "}",
       "invalid args `inputPath` for command `get_video_info`: path contains a NUL character"},
  };
  // The clip must exist before the loop so that video's prefix names a real file, as noted above.
  testing::make_clip(dir / "clip.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args);
    // Names with the plugin: prefix reach plugins, and bare names are the program's commands, as
    // the comments in the case list say. Both go through the same send.
    CallOutcome o = send("{\"cmd\": " + q(c.cmd) + ", \"args\": " + c.args + "}");
    EXPECT_FALSE(o.ok) << o.text;
    // The exact text is compared. It names the argument, the plugin op or command, and what held
    // the NUL: a path, an address, or a numbered argument.
    EXPECT_EQ(o.text, c.error);
  }
  // No refused mkdir created anything, not even a folder under the name before the NUL.
  EXPECT_FALSE(fs::exists(dir / "made"));
  // A path without a NUL still goes through.
  EXPECT_EQ(send(R"({"cmd": "plugin:fs|exists", "args": {"path": "/etc/passwd"}})").text, "true");
}

// direct() skips the permission check, so each plugin must refuse the NUL itself, with the same
// text the bridge gives. No dialog cases appear because the fixture holds no dialog plugin.
TEST_F(NulPath, ThePluginsRefuseItWithoutThePermissionCheck) {
  const std::string p = q(nul_path);
  // The same folder as in the bridge test, sent here without `recursive`.
  const std::string folder = q((dir / "made").string() + std::string("\0x", 2));
  struct Case {
    std::string plugin, op, args, error;
  } cases[] = {
      {"fs", "exists", "{\"path\": " + p + "}", "invalid argument `path` of fs|exists: path contains a NUL character"},
      {"fs", "read_file", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_file: path contains a NUL character"},
      {"fs", "read_text_file", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_text_file: path contains a NUL character"},
      {"fs", "read_text_file_lines", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_text_file_lines: path contains a NUL character"},
      {"fs", "read_dir", "{\"path\": " + p + "}",
       "invalid argument `path` of fs|read_dir: path contains a NUL character"},
      {"fs", "mkdir", "{\"path\": " + folder + "}",
       "invalid argument `path` of fs|mkdir: path contains a NUL character"},
      {"path", "dirname", "{\"path\": " + p + "}",
       "invalid argument `path` of path|dirname: path contains a NUL character"},
      {"path", "basename", "{\"path\": " + p + "}",
       "invalid argument `path` of path|basename: path contains a NUL character"},
      {"path", "extname", "{\"path\": " + p + "}",
       "invalid argument `path` of path|extname: path contains a NUL character"},
      {"path", "normalize", "{\"path\": " + p + "}",
       "invalid argument `path` of path|normalize: path contains a NUL character"},
      {"path", "is_absolute", "{\"path\": " + p + "}",
       "invalid argument `path` of path|is_absolute: path contains a NUL character"},
      {"path", "join", "{\"paths\": [" + p + "]}",
       "invalid argument `paths` of path|join: path contains a NUL character"},
      {"path", "resolve", "{\"paths\": [" + p + "]}",
       "invalid argument `paths` of path|resolve: path contains a NUL character"},
      {"path", "resolve_directory", "{\"directory\": \"video\", \"path\": " + p + "}",
       "invalid argument `path` of path|resolve_directory: path contains a NUL character"},
      {"shell", "open", "{\"path\": " + q(std::string("https://example.com/\0--x", 24)) + "}",
       "invalid argument `path` of shell|open: address contains a NUL character"},
      {"shell", "execute",
       R"({"program": "bin/shrinkle", "args": ["-b", "--lossy=60", )" +
           q(std::string("/nonexistent-vornak/a.gif\0x", 27)) + "]}",
       "invalid argument `args` of shell|execute: argument 3 contains a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + "|" + c.op + " " + c.args);
    // Each case goes only to the plugin of that name. An op no plugin takes would come back as
    // "<not handled>" and fail the comparison.
    CallOutcome o = direct(c.plugin, c.op, c.args);
    EXPECT_FALSE(o.ok) << o.text;
    EXPECT_EQ(o.text, c.error);
  }
  // The plugins' own refusal also left nothing on disk.
  EXPECT_FALSE(fs::exists(dir / "made"));
}

// Checks the scope and the address rule directly, with no request around them.
TEST_F(NulPath, LiesOutsideTheFileSystemScope) {
  auto folders = UserFolders::from_environment();
  ASSERT_TRUE(folders.ok());
  // The permissions are built from the capability table and from user folders read from the
  // current environment.
  Permissions permissions(capability_table(), *folders);
  // Refused, although "/etc/passwd" alone is in scope two checks below. The scope is judged on the
  // whole string, not on the part the system would use.
  EXPECT_FALSE(permissions.path_in_scope(nul_path));
  // A single trailing NUL is enough to put a path under the fixture's home out of scope.
  EXPECT_FALSE(permissions.path_in_scope((home.home() / "clip.mp4").string() + std::string("\0", 1)));
  EXPECT_TRUE(permissions.path_in_scope("/etc/passwd"));
  EXPECT_FALSE(address_may_be_opened(std::string("https://example.com/\0x", 22)));
}

}  // namespace
}  // namespace vornak::shell
