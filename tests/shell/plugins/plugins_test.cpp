// The pure C++ plugins, called as the bridge calls them (after the permission check).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

#include "shell/plugins/file_server.hpp"
#include "shell/plugins/path_ops.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_support.hpp"

namespace vornak::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The fixture points HOME at a temporary folder and runs the app on a two-worker runtime. Each
// plugin it initialises through add is kept until the test ends.
class PluginsTest : public ::testing::Test {
 protected:
  // app is built in the initialiser list from runtime.executor(). This relies on runtime being
  // declared before app.
  PluginsTest() : app(runtime.executor(), testing::bin_dir()) {
    context.app = &app;
    // getenv returns null when HOME is unset, so an empty string is saved then. HOME is then
    // pointed at the temporary home, and XDG_CONFIG_HOME is removed so the config folder falls
    // back to $HOME/.config, where the path test writes user-dirs.dirs.
    saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Puts back the HOME saved in the constructor.
  ~PluginsTest() override { ::setenv("HOME", saved_home.c_str(), 1); }

  // Initialises a plugin with its settings and keeps it.
  Plugin& add(PluginPtr plugin, std::string_view settings = "{}") {
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    auto s = json::parse_argument(settings);
    EXPECT_TRUE(s.ok());
    auto r = plugin->init(s.value(), context);
    EXPECT_TRUE(r.ok()) << r.error();
    plugins.push_back(std::move(plugin));
    // The vector holds owning pointers. A reference to the plugin stays valid when the vector
    // grows, since only the pointers move.
    return *plugins.back();
  }

  // Starts an operation; the future gives its outcome.
  std::future<CallOutcome> start(Plugin& plugin, std::string op, std::string_view args = "{}") {
    PluginRequest request;
    request.plugin = std::string(plugin.name());
    request.op = std::move(op);
    auto a = json::parse_argument(args);
    EXPECT_TRUE(a.ok()) << args;
    request.args = a.value();
    request.window_label = "main";
    request.local_page = true;
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    auto future = promise->get_future();
    // An op the plugin does not take settles the future at once, so waiting on it never blocks.
    if (!plugin.handle(request, [promise](CallOutcome o) { promise->set_value(std::move(o)); }))
      promise->set_value(CallOutcome{false, "<not handled>"});
    return future;
  }

  // Calls an operation and waits for its outcome.
  CallOutcome call(Plugin& plugin, std::string op, std::string_view args = "{}") {
    PluginRequest request;
    request.plugin = std::string(plugin.name());
    request.op = std::move(op);
    auto a = json::parse_argument(args);
    EXPECT_TRUE(a.ok()) << args;
    request.args = a.value();
    request.window_label = "main";
    request.local_page = true;
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    auto future = promise->get_future();
    bool handled = plugin.handle(request, [promise](CallOutcome o) { promise->set_value(std::move(o)); });
    // An op the plugin does not take returns without waiting. Otherwise the wait is bounded at 60
    // seconds and the test fails if it runs out.
    if (!handled) return CallOutcome{false, "<not handled>"};
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }

  // Returns the text even when the call failed, so a caller's comparison still shows what came
  // back.
  std::string ok(Plugin& plugin, std::string op, std::string_view args = "{}") {
    CallOutcome o = call(plugin, std::move(op), args);
    EXPECT_TRUE(o.ok) << o.text;
    return o.text;
  }

  TempDir home;
  TempDir dir;
  std::string saved_home;
  Runtime runtime{2};
  PlatformApp app;
  PluginContext context;
  std::vector<PluginPtr> plugins;
};

TEST(PathOps, FollowPosixRules) {
  using namespace path_ops;
  // Worked cases. dirname("/videos//a//") drops the trailing slashes, then "a", then the slashes
  // before it, giving "/videos". dirname of "" or of a bare name is ".". basename strips ".mp4"
  // from "clip.mp4" but keeps it when it is the whole name. extname gives the text after the last
  // dot without the dot, keeping its case, and a name whose only dot is its first character has
  // none.
  struct Case {
    std::string got, want;
  } cases[] = {
      {dirname("/videos/clip.mp4"), "/videos"},
      {dirname("/videos/"), "/"},
      {dirname("/videos//a//"), "/videos"},
      {dirname("clip.mp4"), "."},
      {dirname("/"), "/"},
      {dirname(""), "."},
      {dirname("a/b"), "a"},
      {basename("/videos/clip.mp4"), "clip.mp4"},
      {basename("/videos/clip.mp4", ".mp4"), "clip"},
      {basename("/videos/.mp4", ".mp4"), ".mp4"},
      {basename("/videos/dir/"), "dir"},
      {basename("/"), ""},
      {extname("/v/clip.MP4"), "MP4"},
      {extname("/v/my.clip.mov"), "mov"},
      {extname("/v/.bashrc"), ""},
      {extname("/v.d/noext"), ""},
      {join({"/out", "clip.gif"}), "/out/clip.gif"},
      {join({"/out/", "/clip.gif"}), "/out/clip.gif"},
      {join({"/out", "..", "x", ".", "clip.gif"}), "/x/clip.gif"},
      {join({"", ""}), "."},
      {join({"a", "", "b"}), "a/b"},
      {normalize("/a//b/../c/./d"), "/a/c/d"},
      {normalize("a/../../b"), "../b"},
      {normalize("/.."), "/"},
      {normalize("/a/b/"), "/a/b/"},
      {normalize(""), "."},
      {resolve({"/a", "b", "../c"}, "/cwd"), "/a/c"},
      {resolve({"a", "/b", "c"}, "/cwd"), "/b/c"},
      {resolve({"x/"}, "/cwd"), "/cwd/x"},
      {resolve({}, "/cwd"), "/cwd"},
  };
  // join normalises what it joins: "/out", "..", "x", ".", "clip.gif" give "/x/clip.gif".
  // normalize keeps a trailing slash and a leading ".." on relative paths, but never climbs above
  // "/". resolve restarts at the last absolute part ("a", "/b", "c" give "/b/c"), otherwise starts
  // at the given cwd, drops a trailing slash, and with no parts answers the cwd.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  // An empty path is not absolute.
  EXPECT_FALSE(is_absolute(""));
}

TEST_F(PluginsTest, PathPluginAnswersAsThePageCallsIt) {
  Plugin& path = add(make_path_plugin());
  // Replies are JSON texts: strings come back quoted and booleans bare.
  EXPECT_EQ(ok(path, "dirname", R"({"path": "/v/a b/clip.mp4"})"), R"("/v/a b")");
  EXPECT_EQ(ok(path, "join", R"({"paths": ["/v/out", "clip.gif"]})"), R"("/v/out/clip.gif")");
  // An "ext" of null is treated as no extension, so the whole name comes back.
  EXPECT_EQ(ok(path, "basename", R"({"path": "/v/clip.mp4", "ext": null})"), R"("clip.mp4")");
  EXPECT_EQ(ok(path, "basename", R"({"path": "/v/clip.mp4", "ext": ".mp4"})"), R"("clip")");
  EXPECT_EQ(ok(path, "extname", R"({"path": "/v/clip.mp4"})"), R"("mp4")");
  EXPECT_EQ(ok(path, "is_absolute", R"({"path": "v/clip.mp4"})"), "false");
  EXPECT_EQ(ok(path, "normalize", R"({"path": "/v/../w"})"), R"("/w")");
  EXPECT_EQ(ok(path, "resolve", R"({"paths": ["/v", "w"]})"), R"("/v/w")");
  // Named folders from $HOME and the XDG user folders.
  fs::create_directories(home.path() / ".config");
  // This file is written after the plugin was initialised, so the named folders are looked up no
  // earlier than the call. $HOME in the value is expanded, giving the Filme folder under the
  // temporary home.
  testing::write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(ok(path, "resolve_directory", R"({"directory": "home", "path": null})"), json::quote(home.path().string()));
  EXPECT_EQ(ok(path, "resolve_directory", R"({"directory": "video", "path": null})"),
            json::quote((home.path() / "Filme").string()));
  // The file has no download entry, and the answer is the Downloads folder under HOME, with the
  // given path appended.
  EXPECT_EQ(ok(path, "resolve_directory", R"({"directory": "download", "path": "x.gif"})"),
            json::quote((home.path() / "Downloads" / "x.gif").string()));
  // For these folders, only that they resolve is checked, not where to.
  for (std::string d : {"desktop", "document", "picture"})
    EXPECT_TRUE(call(path, "resolve_directory", "{\"directory\": \"" + d + "\"}").ok);
  // Wrong arguments are rejected with texts that name them.
  CallOutcome bad = call(path, "join", R"({"paths": "a"})");
  EXPECT_FALSE(bad.ok);
  // The message names the argument, plugin|op, the expected kind and the value found.
  EXPECT_EQ(bad.text, "invalid argument `paths` of path|join: expected a list of strings, found string \"a\"");
  // "cache" is not a folder name the plugin accepts.
  EXPECT_FALSE(call(path, "resolve_directory", R"({"directory": "cache"})").ok);
  // The plugin's handle does not take an unknown op, so call answers with its own "<not handled>".
  EXPECT_EQ(call(path, "nothing").text, "<not handled>");
}

TEST_F(PluginsTest, FsPluginReadsAndCreates) {
  Plugin& fsp = add(make_fs_plugin());
  // A name with a non-ASCII letter, carried through JSON and the file system both ways.
  const fs::path file = dir / "notes é.txt";
  testing::write_file(file, "one\r\ntwo\nthree\n");
  // The explicit length of 3 is needed because the first byte is NUL. The bytes come back as the
  // numbers 0, 255 and 16.
  testing::write_file(dir / "bytes.bin", std::string("\x00\xff\x10", 3));
  fs::create_directories(dir / "sub");
  fs::create_symlink(file, dir / "link");
  // read_text_file keeps "\r\n" as it is. read_text_file_lines splits at "\n", drops a "\r" before
  // it, and gives no empty entry after the final newline. read_dir lists the entries in name order
  // and reports the link as a symlink, not as the file it points to.
  struct Case {
    std::string op, args;
    bool ok;
    std::string text;
  } cases[] = {
      {"exists", "{\"path\": " + json::quote(file.string()) + "}", true, "true"},
      {"exists", "{\"path\": " + json::quote((dir / "nothing").string()) + "}", true, "false"},
      {"exists", "{\"path\": " + json::quote((dir / "sub").string()) + "}", true, "true"},
      {"read_text_file", "{\"path\": " + json::quote(file.string()) + "}", true, R"("one\r\ntwo\nthree\n")"},
      {"read_text_file_lines", "{\"path\": " + json::quote(file.string()) + "}", true, R"(["one","two","three"])"},
      {"read_file", "{\"path\": " + json::quote((dir / "bytes.bin").string()) + "}", true, "[0,255,16]"},
      {"read_dir", "{\"path\": " + json::quote(dir.path().string()) + "}", true,
       R"([{"isDirectory":false,"isFile":true,"isSymlink":false,"name":"bytes.bin"},)"
       R"({"isDirectory":false,"isFile":false,"isSymlink":true,"name":"link"},)"
       R"({"isDirectory":false,"isFile":true,"isSymlink":false,"name":"notes é.txt"},)"
       R"({"isDirectory":true,"isFile":false,"isSymlink":false,"name":"sub"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args);
    CallOutcome o = call(fsp, c.op, c.args);
    EXPECT_EQ(o.ok, c.ok) << o.text;
    EXPECT_EQ(o.text, c.text);
  }
  // Errors carry the path and the system's reason.
  CallOutcome missing = call(fsp, "read_text_file", "{\"path\": " + json::quote((dir / "none.txt").string()) + "}");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("none.txt"), std::string::npos);
  // A failure carries both the path and the system's own reason.
  EXPECT_NE(missing.text.find("No such file or directory"), std::string::npos);
  // read_file refuses a folder, and read_dir refuses a plain file.
  EXPECT_FALSE(call(fsp, "read_file", "{\"path\": " + json::quote((dir / "sub").string()) + "}").ok);
  EXPECT_FALSE(call(fsp, "read_dir", "{\"path\": " + json::quote(file.string()) + "}").ok);

  // mkdir: one level, then all levels; an existing folder is an error without `recursive`.
  const fs::path one = dir / "out";
  // A successful mkdir answers "null".
  EXPECT_EQ(ok(fsp, "mkdir", "{\"path\": " + json::quote(one.string()) + ", \"recursive\": false}"), "null");
  EXPECT_TRUE(fs::is_directory(one));
  // Without `recursive`, mkdir fails both on an existing folder and on a missing parent.
  EXPECT_FALSE(call(fsp, "mkdir", "{\"path\": " + json::quote(one.string()) + "}").ok);
  EXPECT_FALSE(call(fsp, "mkdir", "{\"path\": " + json::quote((dir / "a" / "b").string()) + "}").ok);
  EXPECT_EQ(ok(fsp, "mkdir", "{\"path\": " + json::quote((dir / "a" / "b").string()) + ", \"recursive\": true}"),
            "null");
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  // With `recursive`, an existing folder is no error.
  EXPECT_EQ(ok(fsp, "mkdir", "{\"path\": " + json::quote((dir / "a" / "b").string()) + ", \"recursive\": true}"),
            "null");
  // Even with `recursive`, a plain file already holding the name is an error.
  EXPECT_FALSE(call(fsp, "mkdir", "{\"path\": " + json::quote(file.string()) + ", \"recursive\": true}").ok);
}

// The outcome callback records its thread, which must differ from the test's thread, so the fs
// work runs on a runtime worker.
TEST_F(PluginsTest, FsPluginRunsOnTheRuntimeNotTheCaller) {
  Plugin& fsp = add(make_fs_plugin());
  PluginRequest request;
  request.plugin = "fs";
  request.op = "exists";
  request.args = json::parse_argument("{\"path\": \"/\"}").value();
  std::promise<std::thread::id> where;
  // The promise is local and captured by reference. get() below blocks until the callback has set
  // it, so the callback never touches it after the test moves on.
  fsp.handle(request, [&](CallOutcome) { where.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(where.get_future().get() != std::this_thread::get_id());
}

std::string path_args(const fs::path& p) { return "{\"path\": " + json::quote(p.string()) + "}"; }

TEST_F(PluginsTest, FsPluginRefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  Plugin& fsp = add(make_fs_plugin());
  const fs::path fifo = dir / "pipe";
  // Opening a FIFO for reading normally blocks until a writer opens the other end. This is the
  // wait the plugin must not make on a worker.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path file = dir / "notes.txt";
  testing::write_file(file, "hello\n");
  const std::string ops[] = {"read_file", "read_text_file", "read_text_file_lines"};

  // Four times as many reads of the FIFO as the runtime has workers, none with a writer at the
  // other end: not one of them may hold a worker.
  std::vector<std::future<CallOutcome>> reads;
  // Eight reads against two workers, cycling the three ops (i % 3 gives read_file, read_text_file,
  // read_text_file_lines, read_file, and so on). If each read held its worker, both workers would
  // be taken and no later call could run.
  for (int i = 0; i < 8; ++i) reads.push_back(start(fsp, ops[i % 3], path_args(fifo)));
  // Calls made after them still go through.
  auto other = start(fsp, "read_text_file", path_args(file));
  const bool other_settled = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(other_settled) << "a read of a regular file waited behind the FIFO";
  std::vector<bool> settled;
  for (auto& f : reads)
    settled.push_back(f.wait_for(std::chrono::seconds(other_settled ? 60 : 0)) == std::future_status::ready);
  if (!other_settled || std::count(settled.begin(), settled.end(), false) > 0) {
    // Let the stuck calls end so that the test can: a writer opens the FIFO and leaves, and a
    // regular file takes its name for those that have not opened it yet.
    ADD_FAILURE() << "reads of a FIFO were left waiting";
    // On Linux, opening a FIFO with O_RDWR does not block and counts as a writer, which frees
    // readers blocked in open. The regular file renamed over the name serves later opens, and
    // closing the writer gives blocked reads end of file.
    int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    testing::write_file(dir / "stand-in", "");
    fs::rename(dir / "stand-in", fifo);
    ::close(writer);
    // Every outstanding call must finish before the fixture's runtime and folders are torn down.
    other.wait();
    for (auto& f : reads) f.wait();
    return;
  }
  EXPECT_EQ(other.get().text, "\"hello\\n\"");
  for (auto& f : reads) {
    CallOutcome o = f.get();
    EXPECT_FALSE(o.ok);
    // Every read of the FIFO, through each of the three ops, gets the same refusal.
    EXPECT_EQ(o.text, "failed to read file at path " + fifo.string() + ": not a regular file");
  }

  // A link to the FIFO, a device and a folder are refused the same way; a link to a regular file is
  // read, and so is a file whose size the system does not know beforehand.
  fs::create_symlink(file, dir / "link");
  // Links to the regular file and to the FIFO, so that a link is judged by what it points to.
  fs::create_symlink(fifo, dir / "fifo-link");
  struct Case {
    fs::path path;
    bool ok;
    std::string text;
  } cases[] = {
      {dir / "fifo-link", false,
       "failed to read file at path " + (dir / "fifo-link").string() + ": not a regular file"},
      {"/dev/null", false, "failed to read file at path /dev/null: not a regular file"},
      {"/dev/zero", false, "failed to read file at path /dev/zero: not a regular file"},
      {dir.path(), false, "failed to read file at path " + dir.path().string() + ": Is a directory (os error 21)"},
      {dir / "missing", false,
       "failed to open file at path " + (dir / "missing").string() + ": No such file or directory (os error 2)"},
      {dir / "link", true, "\"hello\\n\""},
  };
  // A link to the FIFO and the character devices /dev/null and /dev/zero get "not a regular file".
  // A folder fails with the system's reason (os error 21), and a missing file fails at open rather
  // than at read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CallOutcome o = call(fsp, "read_text_file", path_args(c.path));
    EXPECT_EQ(o.ok, c.ok) << o.text;
    EXPECT_EQ(o.text, c.text);
  }
  // On Linux, /proc/self/status reports a size of 0 yet has content. Finding "Pid:" shows the read
  // does not stop at the reported size.
  CallOutcome status = call(fsp, "read_text_file", path_args("/proc/self/status"));
  EXPECT_TRUE(status.ok) << status.text;
  EXPECT_NE(status.text.find("Pid:"), std::string::npos);
}

TEST_F(PluginsTest, FsPluginRefusesAFileTooLargeToHold) {
  Plugin& fsp = add(make_fs_plugin());
  // A sparse file of a tebibyte: no disk space, but more than this machine can hold in memory.
  const fs::path huge = dir / "huge.bin";
  testing::write_file(huge, "");
  // 1 << 40 is 1,099,511,627,776 bytes. resize_file only extends the file, so no data blocks are
  // written.
  fs::resize_file(huge, std::uintmax_t{1} << 40);
  ASSERT_EQ(fs::file_size(huge), std::uintmax_t{1} << 40);
  for (std::string op : {"read_file", "read_text_file", "read_text_file_lines"}) {
    SCOPED_TRACE(op);
    CallOutcome o = call(fsp, op, path_args(huge));
    EXPECT_FALSE(o.ok);
    // Each read op refuses with the same text instead of trying to allocate. The exists call after
    // the loop shows the workers still answer.
    EXPECT_EQ(o.text, "failed to read file at path " + huge.string() + ": file too large to read");
  }
  // The runtime goes on.
  EXPECT_EQ(ok(fsp, "exists", path_args(huge)), "true");
}

// The process's size now (VmSize of /proc/self/status), in bytes.
std::uint64_t address_space_in_use() {
  std::string status = testing::read_file("/proc/self/status");
  std::size_t at = status.find("VmSize:");
  // "VmSize:" is 7 characters. stoull skips the spaces after it and stops at " kB", and the kB
  // figure times 1024 gives bytes: "VmSize:   123456 kB" gives 126,418,944. A missing field gives
  // 0, which the test below rejects.
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

TEST_F(PluginsTest, FsPluginRefusesAFileWhoseContentsOrReplyCannotBeAllocated) {
  Plugin& fsp = add(make_fs_plugin());
  // Files this machine could hold, read while the process may not grow by more than 256 MiB: the
  // contents of the first, and the reply of the second (its bytes as JSON numbers), cannot be
  // allocated.
  const fs::path big = dir / "big.bin";
  const fs::path medium = dir / "medium.bin";
  // big is 1 << 30 bytes (1 GiB) and medium is 128 << 20 bytes (128 MiB), both made by resize_file
  // without writing data.
  for (auto [path, size] : {std::pair{big, std::uintmax_t{1} << 30}, std::pair{medium, std::uintmax_t{128} << 20}}) {
    testing::write_file(path, "");
    fs::resize_file(path, size);
  }
  // The limit is taken from VmSize at this point, so worker threads already started are counted in
  // it and the headroom is left for the reads.
  ok(fsp, "exists", path_args(big));  // the workers are running
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limited = saved;
  ASSERT_GT(address_space_in_use(), 0u);
  // RLIMIT_AS caps the address space at 256 MiB above the current size. The 1 GiB contents cannot
  // fit. medium's 128 MiB can, but its reply writes each zero byte as at least "0,", about 256 MiB
  // more.
  limited.rlim_cur = address_space_in_use() + (std::uint64_t{256} << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
  CallOutcome contents = call(fsp, "read_text_file", path_args(big));
  CallOutcome reply = call(fsp, "read_file", path_args(medium));
  // The limit is lifted right after the two calls, so the checks and later tests run without it.
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_FALSE(contents.ok);
  EXPECT_EQ(contents.text, "failed to read file at path " + big.string() + ": file too large to read");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "failed to read file at path " + medium.string() + ": file too large to read");
}

TEST_F(PluginsTest, LogPluginWritesThePageRecordsUnderItsOwnTargetThroughTheLevelFilter) {
  Plugin& logp = add(make_log_plugin());
  // Collects the log lines written while it is alive.
  testing::LogCapture capture;
  for (std::string level : {"error", "warn", "info", "debug", "trace"})
    EXPECT_EQ(ok(logp, "log",
                 "{\"level\": \"" + level + "\", \"message\": \"page " + level + "\", \"location\": \"main.js:1\"}"),
              "null");
  // A numeric level of 3 is logged as INFO, as the expected lines show.
  EXPECT_EQ(ok(logp, "log", R"({"level": 3, "message": "numeric info"})"), "null");
  const std::vector<std::string> want = {"[webview][ERROR] page error", "[webview][WARN] page warn",
                                         "[webview][INFO] page info", "[webview][INFO] numeric info"};
  std::vector<std::string> got;
  for (const std::string& line : capture.lines())
    if (line.rfind("[webview]", 0) == 0) got.push_back(line);
  EXPECT_EQ(got, want);  // debug and trace dropped by the info level
  // An unknown level name is refused, and so is a record without a message.
  EXPECT_FALSE(call(logp, "log", R"({"level": "loud", "message": "x"})").ok);
  EXPECT_FALSE(call(logp, "log", R"({"level": "info"})").ok);
}

TEST_F(PluginsTest, AppPluginReportsTheProgram) {
  Plugin& appp = add(make_app_plugin());
  // The app plugin answers fixed texts, each quoted as a JSON string.
  EXPECT_EQ(ok(appp, "name"), R"("Vornak")");
  EXPECT_EQ(ok(appp, "version"), R"("2.0.1")");
  EXPECT_EQ(ok(appp, "identifier"), R"("app.vornak")");
  EXPECT_EQ(ok(appp, "shell_version"), R"("2.0.1")");
}

TEST_F(PluginsTest, ShellPluginRunsShrinkleToItsEndAndCollectsItsOutput) {
  Plugin& shell = add(make_shell_plugin(), R"({"open": true})");
  // A GIF for shrinkle to rewrite, made by the real FFmpeg.
  const fs::path gif = dir / "clip.gif";
  // Makes a one-second, 64x48, 5 fps test pattern with the lavfi input into clip.gif. "-y"
  // overwrites any existing file.
  ASSERT_EQ(
      testing::run_program(testing::bin_dir() / "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                           "testsrc=size=64x48:rate=5:duration=1", "-y", gif.string()}),
      0);
  auto before = fs::file_size(gif);
  // With sidecar set, the reply is a JSON object with code, signal, stdout and stderr.
  std::string text = ok(shell, "execute",
                        "{\"program\": \"bin/shrinkle\", \"args\": [\"-b\", \"--lossy=60\", " +
                            json::quote(gif.string()) + "], \"options\": {\"sidecar\": true}}");
  auto v = json::parse_argument(text);
  ASSERT_TRUE(v.ok()) << text;
  ASSERT_NE(v->find("code"), nullptr);
  // Exit code 0 and a null signal mean the run ended normally.
  EXPECT_EQ(v->find("code")->as_unsigned(), 0u) << text;
  EXPECT_TRUE(v->find("signal")->is_null());
  EXPECT_EQ(v->find("stdout")->kind(), json::Value::Kind::string);
  EXPECT_EQ(v->find("stderr")->kind(), json::Value::Kind::string);
  // The GIF is still in place after shrinkle has run on it.
  EXPECT_TRUE(fs::exists(gif));
  EXPECT_GT(before, 0u);
  // A failing run answers its exit code, not an error.
  std::string failed = ok(shell, "execute",
                          "{\"program\": \"bin/shrinkle\", \"args\": [\"-b\", \"--lossy=60\", " +
                              json::quote((dir / "missing.gif").string()) + "], \"options\": {\"sidecar\": true}}");
  // A failing run is still ok: it shows a nonzero code and a non-empty stderr.
  auto fv = json::parse_argument(failed);
  ASSERT_TRUE(fv.ok());
  EXPECT_NE(fv->find("code")->as_unsigned(), 0u);
  EXPECT_NE(fv->find("stderr")->as_string(), "");
}

TEST_F(PluginsTest, ShellPluginOpensOnlyWebMailAndTelephoneAddressesAndOnlyWhenTurnedOn) {
  Plugin& off = add(make_shell_plugin(), R"({"open": false})");
  // With opening turned off, even an https address is refused.
  EXPECT_EQ(call(off, "open", R"({"path": "https://example.com"})").text, "opening addresses is turned off");
  Plugin& on = add(make_shell_plugin(), R"({"open": true})");
  // With opening on, a file: address is refused, and the text names the address.
  CallOutcome file = call(on, "open", R"({"path": "file:///etc/passwd"})");
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.text, "the address file:///etc/passwd may not be opened: only web, mail and telephone addresses");
}

TEST_F(PluginsTest, AssetPluginGivesTheServersBaseAddress) {
  auto server = FileServer::start();
  ASSERT_TRUE(server.ok());
  // The base reply is the server's base_url as a JSON string.
  Plugin& asset = add(make_asset_plugin(server.value()));
  EXPECT_EQ(ok(asset, "base"), json::quote(server.value()->base_url()));
  // Without a server, base fails.
  Plugin& none = add(make_asset_plugin(nullptr));
  EXPECT_FALSE(call(none, "base").ok);
}

TEST_F(PluginsTest, FacilitiesThisPlatformDoesNotOfferSaySo) {
  // The loop goes over pointers to the three make functions. Each plugin answers every one of the
  // three ops with the same refusal.
  for (auto* make : {&make_menu_plugin, &make_tray_plugin, &make_image_plugin}) {
    Plugin& p = add((*make)());
    for (std::string op : {"new", "set_icon", "rgba"}) {
      CallOutcome o = call(p, op);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.text, "not supported on this platform");
    }
  }
  Plugin& resources = add(make_resources_plugin());
  // Closing rid 1 answers null, although no resource was created in this test.
  EXPECT_EQ(ok(resources, "close", R"({"rid": 1})"), "null");
}

}  // namespace
}  // namespace vornak::shell
