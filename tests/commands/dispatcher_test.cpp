/*
 * Drives dispatch_or_reject end to end through a PlatformApp on a two-thread Runtime and checks
 * the exact text each command settles with. Each call becomes a PageCall whose completion callback
 * fulfils a promise, so a test can start several calls and wait on their futures later. The
 * fixture gives every test a temporary home, where the settings file is written, and an
 * EventRecorder attached to the app that collects emitted event payloads. Refusals are checked by
 * their text and also by the absence of any event or log record.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "common/json.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::TempDir;

class Dispatcher : public ::testing::Test {
 protected:
  // The recorder is attached before any test body runs, so it sees every event the fixture's app
  // emits.
  Dispatcher() { recorder.attach(app); }

  // The promise is held by shared_ptr because the callback may run on a runtime thread after start
  // has returned and must keep it alive. The future is taken before dispatch, so it exists however
  // soon the call settles.
  std::future<CallOutcome> start(const std::string& name, CommandArgs args) {
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    auto future = promise->get_future();
    PageCall call{name, std::move(args), "main", [promise](CallOutcome o) { promise->set_value(std::move(o)); }};
    dispatch_or_reject(app, std::move(call));
    return future;
  }
  // Parses args_json with the same parser used for page arguments, then blocks until the call
  // settles, making each use one synchronous round trip.
  CallOutcome call(const std::string& name, const std::string& args_json) {
    auto args = json::parse_argument(args_json);
    EXPECT_TRUE(args) << args_json;
    return start(name, CommandArgs::from_json(*args)).get();
  }

  // Members are built top to bottom, so the temporary home exists before the runtime and app
  // start. On teardown the app and runtime are destroyed before the home is removed.
  testing::TemporaryHome temporary_home;
  const TempDir& home = temporary_home.dir();
  // Two worker threads; the concurrent-conversion test keeps two conversions in flight on them.
  Runtime rt{2};
  PlatformApp app{rt.executor(), testing::bin_dir()};
  testing::EventRecorder recorder;
};

struct Rejection {
  const char* command;
  const char* args;
  const char* error;
};

// Command names match exactly: a case change, a trailing space, a plural or the empty name each
// gives "Command … not found" with the name inserted verbatim. Argument errors name one key in a
// fixed form. When both inputPath and settings are wrong, inputPath is the one reported.
TEST_F(Dispatcher, RejectionTexts) {
  const Rejection cases[] = {
      {"Convert_to_gif", "{}", "Command Convert_to_gif not found"},
      {"convert_to_gifs", "{}", "Command convert_to_gifs not found"},
      {"convert_to_gif ", "{}", "Command convert_to_gif  not found"},
      {"", "{}", "Command  not found"},
      {"convert_to_webm", R"({"inputPath":"a.mp4","settings":{"fps":1,"format":"webm"}})",
       "invalid args `outputPath` for command `convert_to_webm`: command convert_to_webm missing required key "
       "outputPath"},
      {"convert_to_gif", R"({"inputPath":7,"outputPath":"o.gif","settings":"bad"})",
       "invalid args `inputPath` for command `convert_to_gif`: invalid type: integer `7`, expected a string"},
      {"convert_to_mp4", R"({"inputPath":null,"outputPath":"o.mp4","settings":{}})",
       "invalid args `inputPath` for command `convert_to_mp4`: invalid type: null, expected a string"},
      {"convert_to_webp", R"({"inputPath":"a","outputPath":"b","settings":{"format":"webp"}})",
       "invalid args `settings` for command `convert_to_webp`: missing field `fps`"},
      {"convert_to_webp", R"({"inputPath":"a","outputPath":"b","settings":[1,2]})",
       "invalid args `settings` for command `convert_to_webp`: invalid length 2, expected struct ConversionSettings "
       "with 25 elements"},
      {"open_folder", R"({"path":5})",
       "invalid args `path` for command `open_folder`: invalid type: integer `5`, expected a string"},
      {"open_folder", "{}",
       "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
      {"get_video_info", "{}",
       "invalid args `inputPath` for command `get_video_info`: command get_video_info missing required key inputPath"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"save_settings", R"({"settings":null})",
       "invalid args `settings` for command `save_settings`: invalid type: null, expected struct AppSettings"},
  };
  // The capture spans the whole loop, so the final checks show that no refused call got far enough
  // to log anything or emit an event.
  testing::LogCapture capture;
  for (const auto& c : cases) {
    auto outcome = call(c.command, c.args);
    EXPECT_FALSE(outcome.ok) << c.command << " " << c.args;
    EXPECT_EQ(outcome.text, c.error) << c.command << " " << c.args;
  }
  // Nothing ran: no probe, no FFmpeg, no event.
  EXPECT_TRUE(recorder.payloads().empty());
  EXPECT_TRUE(capture.records().empty());
}

// A bytes payload has no keys, so each command names its first required key with a message about
// the bytes payload instead of "missing required key".
TEST_F(Dispatcher, BytesPayloadsAreRefusedForEveryArgument) {
  struct Case {
    const char* command;
    const char* key;
  };
  for (Case c : {Case{"convert_to_gif", "inputPath"}, Case{"open_folder", "path"}, Case{"save_settings", "settings"},
                 Case{"get_video_info", "inputPath"}}) {
    auto outcome = start(c.command, CommandArgs::from_bytes("raw")).get();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, std::string("invalid args `") + c.key + "` for command `" + c.command + "`: command " +
                                c.command + " expected a value for key " + c.key +
                                " but the IPC call used a bytes payload");
  }
}

// Round trip: the defaults are loaded, one value is edited in the returned text, the result is
// saved, and it is loaded again. The reload must equal the edited text byte for byte.
TEST_F(Dispatcher, SettingsCommands) {
  auto loaded = call("load_settings", "{}");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  auto defaults = json::parse_argument(loaded.text);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->find("global")->find("fps")->as_string(), "original");
  // Extra members change nothing.
  std::string changed = loaded.text;
  // The literal `"max_colors":256` is 16 characters long, so exactly that member is replaced. This
  // relies on the defaults containing it with no space after the colon.
  changed.replace(changed.find("\"max_colors\":256"), 16, "\"max_colors\":64");
  // The extra `unused` member here, and `anything` at reload, are ignored. save_settings settles
  // with the JSON text null.
  auto saved = call("save_settings", R"({"unused":[1,2],"settings":)" + changed + "}");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  auto again = call("load_settings", R"({"anything":true})");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.text, changed);
  // The file lands under the temporary home, so the test never touches a real configuration.
  EXPECT_TRUE(std::filesystem::exists(home / "config" / "app.vornak" / "settings.json"));
}

// The clip is made at 10 frames per second, 96x64, one second long, and the reply reports exactly
// those values, with floats written with a decimal point. A file that is not video yields an error
// naming each missing field as None.
TEST_F(Dispatcher, VideoInformation) {
  auto clip = testing::make_clip(home / "clip.mp4", {.seconds = 1, .width = 96, .height = 64, .rate = "10"});
  auto info = call("get_video_info", R"({"inputPath":")" + clip.string() + R"(","extra":1})");
  ASSERT_TRUE(info.ok) << info.text;
  EXPECT_EQ(info.text, R"({"fps":10.0,"width":96,"height":64,"duration":1.0})");
  testing::write_file(home / "notes.txt", "not a video");
  auto not_video = call("get_video_info", R"({"inputPath":")" + (home / "notes.txt").string() + R"("})");
  EXPECT_FALSE(not_video.ok);
  EXPECT_EQ(not_video.text,
            "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=None");
}

// Both conversions are started before either future is read, so they are in flight together. The
// settings format "x" does not stop them: each reply names the kind given by its command and its
// own output path.
TEST_F(Dispatcher, TwoConversionsRunAtOnce) {
  auto clip = testing::make_clip(home / "clip.mp4", {.seconds = 2, .width = 160, .height = 120});
  auto args = [&](const char* out) {
    return *json::parse_argument(R"({"inputPath":")" + clip.string() + R"(","outputPath":")" + (home / out).string() +
                                 R"(","settings":{"fps":5,"format":"x"}})");
  };
  auto gif = start("convert_to_gif", CommandArgs::from_json(args("a.gif")));
  auto webm = start("convert_to_webm", CommandArgs::from_json(args("b.webm")));
  auto g = gif.get(), w = webm.get();
  ASSERT_TRUE(g.ok) << g.text;
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(g.text, R"({"success":true,"message":"GIF conversion completed successfully!","output_path":")" +
                        (home / "a.gif").string() + "\"}");
  EXPECT_EQ(w.text, R"({"success":true,"message":"WebM conversion completed successfully!","output_path":")" +
                        (home / "b.webm").string() + "\"}");
  bool saw_gif = false, saw_webm = false;
  for (const auto& p : recorder.payloads()) {
    saw_gif |= p.find("\"Creating GIF\"") != std::string::npos;
    saw_webm |= p.find("\"Creating WebM\"") != std::string::npos;
  }
  EXPECT_TRUE(saw_gif && saw_webm);
}

TEST_F(Dispatcher, ACommandTaskNeverBlocksTheCaller) {
  // The probe is a fake FFmpeg that waits for a release file the test makes only after dispatch has
  // returned: when dispatch waited for the command, it would never return.
  TempDir sidecars;
  const auto release = sidecars / "release";
  testing::write_script(sidecars / "ffmpeg",
                        "while [ ! -e '" + release.string() +
                            "' ]; do sleep 0.02; done\n"
                            "echo '  Duration: 00:00:02.00, start: 0.000000, bitrate: 1 kb/s' >&2\n"
                            "echo '  Stream #0:0: Video: h264, yuv420p, 320x240, 25 fps' >&2\n"
                            "exit 1");
  // This app's tool directory is sidecars, so the script there named ffmpeg is what the probe
  // runs.
  PlatformApp blocked_app{rt.executor(), sidecars.path()};
  std::promise<CallOutcome> settled;
  auto outcome = settled.get_future();
  PageCall call{"get_video_info", CommandArgs::from_json(*json::parse_argument(R"({"inputPath":"clip.mp4"})")), "main",
                [&](CallOutcome o) { settled.set_value(std::move(o)); }};
  dispatch_or_reject(blocked_app, std::move(call));
  // Back here while the command still waits.
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Once released, the script writes a duration line and a stream line to standard error and exits
  // 1. The call still succeeds with the probed stream, so the result comes from that output
  // despite the exit status.
  testing::write_file(release, "");
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  CallOutcome result = outcome.get();
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_NE(result.text.find("320"), std::string::npos) << result.text;  // the fake's stream, probed
}

// A command whose work cannot allocate (here the progress listener of its first event) still
// settles its call, with the failure's text, and the next call runs as usual.
TEST_F(Dispatcher, ACommandThatFailsToAllocateSettlesWithAnError) {
  auto clip = testing::make_clip(home / "clip.mp4", {.seconds = 1, .width = 160, .height = 120});
  PlatformApp failing_app{rt.executor(), testing::bin_dir()};
  // Every listener call throws std::bad_alloc. The call settles with "Command convert_to_webm
  // failed: " followed by the exception's what() text.
  failing_app.listen([](std::string_view, std::string_view) { throw std::bad_alloc(); });
  std::promise<CallOutcome> settled;
  auto outcome = settled.get_future();
  PageCall failing_call{"convert_to_webm",
                        CommandArgs::from_json(*json::parse_argument(
                            R"({"inputPath":")" + clip.string() + R"(","outputPath":")" + (home / "out.webm").string() +
                            R"(","settings":{"fps":5,"format":"webm"}})")),
                        "main", [&](CallOutcome o) { settled.set_value(std::move(o)); }};
  dispatch_or_reject(failing_app, std::move(failing_call));
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  CallOutcome result = outcome.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Command convert_to_webm failed: std::bad_alloc");
  // A following call on the fixture's own app, which shares the runtime, still runs as usual after
  // the failure.
  auto loaded = call("load_settings", "{}");
  EXPECT_TRUE(loaded.ok) << loaded.text;
}

}  // namespace
}  // namespace vornak
