// The FFmpeg runner, the probe and the lossy GIF pass against the real FFmpeg and optimiser, on
// clips that FFmpeg's own test sources generate; fake sidecar scripts only where a real program
// cannot show the case.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "converter/compression.hpp"
#include "ffmpeg_utils/runner.hpp"
#include "support/test_support.hpp"
#include "video_info/video_info.hpp"

namespace vornak {
namespace {

using testing::EventRecorder;
using testing::run_sync;
using testing::TempDir;

// Drives the FFmpeg runner, the metadata probe and the lossy GIF pass through a PlatformApp on a
// two-thread Runtime, blocking on each task with run_sync. An EventRecorder attached to the app
// keeps every emitted event, progress_of turns their JSON payloads into step and progress pairs,
// and LogCapture collects the log lines for exact comparison. The Engine fixture finds the real
// programs in bin_dir. The FakeSidecars fixture points the app at a temporary folder, where a
// shell script written as "ffmpeg" produces output that real programs cannot: bad bytes, a kill, a
// chosen exit code.
struct Progress {
  std::string step;
  std::optional<float> progress;
};

// Every recorded event must be a "conversion-progress"; a payload that fails to parse is flagged
// and skipped. The step is always read, while progress stays empty when the payload holds null
// there.
std::vector<Progress> progress_of(const EventRecorder& recorder) {
  std::vector<Progress> out;
  for (const auto& e : recorder.events()) {
    EXPECT_EQ(e.name, "conversion-progress");
    auto v = json::parse_argument(e.payload);
    EXPECT_TRUE(v) << e.payload;
    if (!v) continue;
    Progress p{v->find("step")->as_string(), std::nullopt};
    const json::Value* value = v->find("progress");
    // The JSON number may be stored as a floating value or as an unsigned integer, so both kinds
    // are turned into one float.
    if (value->is_number())
      p.progress = static_cast<float>(
          value->kind() == json::Value::Kind::floating ? value->as_float() : static_cast<double>(value->as_unsigned()));
    out.push_back(p);
  }
  return out;
}

class Engine : public ::testing::Test {
 protected:
  // Attached in the constructor, before any run, so the first event of a pass (progress 0) is
  // recorded too.
  Engine() { recorder.attach(app); }

  // Note the order: the parameters take passes before pass, but PassPosition is built as {pass,
  // passes}. The duration defaults to 2 seconds.
  Result<void> run(std::vector<std::string> args, const std::string& step, std::optional<double> duration = 2.0,
                   std::uint32_t passes = 1, std::uint32_t pass = 1) {
    return run_sync(rt.executor(),
                    run_ffmpeg_with_progress(app, std::move(args), step, duration, PassPosition{pass, passes}));
  }
  Result<VideoMetadata> probe(const std::filesystem::path& input) {
    return run_sync(rt.executor(), get_video_metadata(app, input.string()));
  }
  Result<void> compress(const std::filesystem::path& gif, const std::string& level) {
    return run_sync(rt.executor(), apply_gif_compression(app, gif.string(), level));
  }

  // Declared before app because app is built from rt.executor(), and members are initialised in
  // declaration order.
  Runtime rt{2};
  PlatformApp app{rt.executor(), testing::bin_dir()};
  EventRecorder recorder;
  TempDir dir;
};

TEST_F(Engine, ARealPassReportsProgressFromZeroWithinTheBand) {
  auto clip = testing::make_clip(dir / "in.mp4", {.seconds = 3});
  auto out = dir / "out.webm";
  testing::LogCapture capture;
  auto r = run({"-i", clip.string(), "-c:v", "libvpx-vp9", "-deadline", "realtime", "-crf", "30", "-progress", "pipe:2",
                "-y", out.string()},
               "Creating WebM", 3.0);
  ASSERT_TRUE(r) << r.error();
  // The first event is sent before FFmpeg reports anything, so frame, fps and time are null and
  // progress is 0.0.
  auto payloads = recorder.payloads();
  ASSERT_GT(payloads.size(), 2u);
  EXPECT_EQ(payloads.front(), R"({"step":"Creating WebM","frame":null,"fps":null,"time":null,"progress":0.0})");
  auto events = progress_of(recorder);
  float last = 0;
  // A single pass keeps every reported value between 0 and 80.
  for (const auto& e : events) {
    EXPECT_EQ(e.step, "Creating WebM");
    if (!e.progress) continue;
    EXPECT_GE(*e.progress, 0.0f);
    EXPECT_LE(*e.progress, 80.0f);
    last = *e.progress;
  }
  EXPECT_GT(last, 60.0f);  // the whole clip was encoded
  EXPECT_TRUE(std::filesystem::file_size(out) > 0);
  // Only the first two log lines are fixed: fetching the sidecar, then the full argument list
  // quoted in order.
  auto lines = capture.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[vornak::ffmpeg_utils][INFO] Getting FFmpeg sidecar...");
  EXPECT_EQ(lines[1], "[vornak::ffmpeg_utils][INFO] Executing FFmpeg command with args: [\"-i\", \"" + clip.string() +
                          "\", \"-c:v\", \"libvpx-vp9\", \"-deadline\", \"realtime\", \"-crf\", \"30\", \"-progress\", "
                          "\"pipe:2\", \"-y\", \"" +
                          out.string() + "\"]");
}

// The second of two passes must start with a 0 event and then keep every reported value between 40
// and 80.
TEST_F(Engine, SecondPassOfTwoStartsAtZeroAndThenMovesFromFortyToEighty) {
  auto clip = testing::make_clip(dir / "in.mp4", {.seconds = 2});
  // "-f null" with output "-" decodes the clip and discards it; the trailing 2, 2 are passes and
  // pass.
  auto r = run({"-i", clip.string(), "-f", "null", "-progress", "pipe:2", "-"}, "Creating GIF", 2.0, 2, 2);
  ASSERT_TRUE(r) << r.error();
  auto events = progress_of(recorder);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().progress, 0.0f);
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (!events[i].progress) continue;
    EXPECT_GE(*events[i].progress, 40.0f);
    EXPECT_LE(*events[i].progress, 80.0f);
  }
}

// FFmpeg exits with code 1 on a missing input; the error formats the code as "Some(1)", and the 0
// event is still sent first.
TEST_F(Engine, AFailingPassGivesItsExitCode) {
  auto r = run({"-i", (dir / "missing.mp4").string(), "-progress", "pipe:2", "-y", (dir / "o.webm").string()},
               "Creating WebM");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Creating WebM failed with exit code Some(1)");
  EXPECT_EQ(recorder.payloads().front(),
            R"({"step":"Creating WebM","frame":null,"fps":null,"time":null,"progress":0.0})");
}

TEST_F(Engine, ProbeOfGeneratedClips) {
  struct Case {
    const char* name;
    testing::ClipOptions options;
    VideoMetadata expected;
  };
  // For the NTSC case, 30000/1001 frames a second gives an fps of 29.97, and 1.001 seconds is how
  // long 30 frames last at that rate.
  const Case cases[] = {
      {"clip.mp4", {.seconds = 2, .width = 320, .height = 240, .rate = "25"}, {25.0f, 320, 240, 2.0}},
      {"ntsc rate.mkv", {.seconds = 1, .width = 160, .height = 90, .rate = "30000/1001"}, {29.97f, 160, 90, 1.001}},
      {"\xC3\xA9t\xC3\xA9 clip.webm", {.seconds = 1, .width = 64, .height = 48, .rate = "10"}, {10.0f, 64, 48, 1.0}},
      // No stored length ("Duration: N/A"): the length the decode reached.
      {"live.webm",
       {.seconds = 3, .width = 320, .height = 240, .rate = "25", .streamed = true},
       {25.0f, 320, 240, 3.0}},
  };
  for (const auto& c : cases) {
    auto clip = testing::make_clip(dir / c.name, c.options);
    auto m = probe(clip);
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    // fps is compared exactly as a float, while the duration only has to fall within 0.05 seconds.
    EXPECT_EQ(m->fps, c.expected.fps) << c.name;
    EXPECT_EQ(m->width, c.expected.width) << c.name;
    EXPECT_EQ(m->height, c.expected.height) << c.name;
    EXPECT_NEAR(m->duration, c.expected.duration, 0.05) << c.name;
  }
}

TEST_F(Engine, ProbeFailures) {
  // A missing file yields no field at all, so each one reads None in the message.
  auto missing = probe(dir / "missing.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=None");
  // An audio-only file still gives a duration, so the message shows Some(1.0) for it alone.
  auto audio = testing::make_clip(dir / "tone.wav", {.seconds = 1, .audio = true, .video = false});
  auto r = probe(audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=Some(1.0)");
}

// The event sent as compression starts, always at 90 percent, with the level as given in the step
// name.
std::string compressing_event(const std::string& level) {
  return "{\"step\":\"Compressing GIF (" + level + ")\",\"frame\":null,\"fps\":null,\"time\":null,\"progress\":90.0}";
}

// Encodes a 2-second 320x240 clip as a GIF with FFmpeg's default settings, throwing FFmpeg's error
// text on a non-zero exit.
std::filesystem::path make_gif(const std::filesystem::path& path) {
  auto clip = testing::make_clip(path.parent_path() / "src.mp4", {.seconds = 2, .width = 320, .height = 240});
  std::string err;
  if (testing::run_program(testing::bin_dir() / "ffmpeg", {"-y", "-i", clip.string(), path.string()}, &err) != 0)
    throw std::runtime_error(err);
  return path;
}

TEST_F(Engine, LossyPassShrinksARealGifAtEachLevel) {
  auto original = make_gif(dir / "original.gif");
  const auto size = std::filesystem::file_size(original);
  struct Case {
    const char* level;
    const char* lossy;
  };
  // Each level maps to one lossy strength passed to shrinkle: low 30, medium 60, high 90.
  for (Case c : {Case{"low", "--lossy=30"}, Case{"medium", "--lossy=60"}, Case{"high", "--lossy=90"}}) {
    auto gif = dir / (std::string("level ") + c.level + " \xC3\xA9.gif");
    std::filesystem::copy_file(original, gif, std::filesystem::copy_options::overwrite_existing);
    EventRecorder events;
    // A new app and recorder for each level, so each level's events and log lines are compared on
    // their own.
    PlatformApp level_app(rt.executor(), testing::bin_dir());
    events.attach(level_app);
    testing::LogCapture capture;
    auto r = run_sync(rt.executor(), apply_gif_compression(level_app, gif.string(), c.level));
    ASSERT_TRUE(r) << c.level << ": " << r.error();
    // The GIF is rewritten in place, so its new size is compared against the untouched original.
    EXPECT_LT(std::filesystem::file_size(gif), size) << c.level;
    EXPECT_EQ(events.payloads(),
              (std::vector<std::string>{
                  compressing_event(c.level),
                  R"({"step":"Compression completed","frame":null,"fps":null,"time":null,"progress":100.0})"}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  std::string("[vornak::converter::compression][INFO] Applying GIF compression with level: ") + c.level,
                  std::string("[vornak::converter::compression][INFO] Running shrinkle with args: [\"-b\", \"") +
                      c.lossy + "\", \"" + gif.string() + "\"]",
                  "[vornak::converter::compression][INFO] GIF compression completed successfully"}));
  }
}

TEST_F(Engine, LossyPassFailuresAndOtherLevels) {
  auto not_gif = dir / "not.gif";
  testing::write_file(not_gif, "plain text");
  auto r = compress(not_gif, "medium");
  ASSERT_FALSE(r);
  std::string err;
  // Running shrinkle directly with the same arguments gets its own error text, which the pass must
  // pass on unchanged after its prefix.
  testing::run_program(testing::bin_dir() / "shrinkle", {"-b", "--lossy=60", not_gif.string()}, &err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(r.error(), "shrinkle compression failed: " + err);
  // On failure, no "Compression completed" event follows the 90 percent one.
  EXPECT_EQ(recorder.payloads().size(), 1u);  // the 90 percent event only

  // Each of these levels succeeds without running any optimiser, sends only the 90 percent event,
  // and leaves the file as it was.
  for (const char* level : {"Low", "None", "none", ""}) {
    EventRecorder events;
    PlatformApp level_app(rt.executor(), dir.path());  // no optimiser here: it must not be needed
    events.attach(level_app);
    auto ok = run_sync(rt.executor(), apply_gif_compression(level_app, not_gif.string(), level));
    EXPECT_TRUE(ok) << level;
    EXPECT_EQ(events.payloads(), (std::vector<std::string>{compressing_event(level)}));
  }
  EXPECT_EQ(testing::read_file(not_gif), "plain text");
}

// ---- Fake sidecars for what the real programs cannot show ----

class FakeSidecars : public ::testing::Test {
 protected:
  // The app's program folder is the temporary folder, so a script written there as "ffmpeg" is
  // what the runner starts.
  FakeSidecars() { recorder.attach(app); }
  Result<void> run_fake(const std::string& script) {
    // Rewritten on every call, so each test runs only its own script.
    testing::write_script(dir / "ffmpeg", script);
    return run_sync(rt.executor(),
                    run_ffmpeg_with_progress(app, {"-progress", "pipe:2"}, "Creating WebM", 10.0, only_pass));
  }
  Runtime rt{2};
  TempDir dir;
  PlatformApp app{rt.executor(), dir.path()};
  EventRecorder recorder;
};

// No script has been written yet, so all three entry points fail to start with OS error 2; the
// runner still sends its 0 event first.
TEST_F(FakeSidecars, MissingProgramsFailToStart) {
  auto r = run_sync(rt.executor(), run_ffmpeg_with_progress(app, {"-i", "x"}, "Creating WebM", 10.0, only_pass));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start FFmpeg for Creating WebM: No such file or directory (os error 2)");
  EXPECT_EQ(
      recorder.payloads(),
      (std::vector<std::string>{R"({"step":"Creating WebM","frame":null,"fps":null,"time":null,"progress":0.0})"}));

  auto probe = run_sync(rt.executor(), get_video_metadata(app, "x.mp4"));
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(),
            "Failed to run FFmpeg sidecar for metadata extraction: No such file or directory (os error 2)");

  auto lossy = run_sync(rt.executor(), apply_gif_compression(app, "x.gif", "high"));
  ASSERT_FALSE(lossy);
  EXPECT_EQ(lossy.error(), "Failed to execute shrinkle: No such file or directory (os error 2)");
}

TEST_F(FakeSidecars, InvalidUtf8OnStandardErrorIsStillParsed) {
  // A stray byte after the frame number does not stop it from being read as 7. An unreadable time
  // still gives its own event, with progress null.
  ASSERT_TRUE(run_fake(R"(printf 'frame=7 \377\nout_time=\377\376\n' >&2)"));
  auto payloads = recorder.payloads();
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ(payloads[1], R"({"step":"Creating WebM","frame":7,"fps":null,"time":null,"progress":0.56000006})");
  EXPECT_EQ(payloads[2],
            "{\"step\":\"Creating "
            "WebM\",\"frame\":null,\"fps\":null,\"time\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"progress\":null}");
}

// Lines on standard output are ignored, so only the 0 event and the one for "frame=1" on standard
// error are recorded.
TEST_F(FakeSidecars, StandardOutputNeverProducesAnEvent) {
  ASSERT_TRUE(run_fake("echo frame=99; echo out_time=00:00:05.00; echo 'frame=1' >&2"));
  EXPECT_EQ(recorder.payloads().size(), 2u);
}

// A statistics line ending in a carriage return, with no progress keys, still yields frame 120,
// fps 30 and time 4 s, which is 32 percent of the 80 band.
TEST_F(FakeSidecars, StatisticsLinesWithoutProgressKeysStillReport) {
  ASSERT_TRUE(run_fake(
      R"(printf 'frame=  120 fps= 30 q=28.0 size=  512kB time=00:00:04.00 bitrate=1.0kbits/s speed=1.2x\r' >&2)"));
  auto payloads = recorder.payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1], R"({"step":"Creating WebM","frame":120,"fps":30.0,"time":"00:00:04.00","progress":32.0})");
}

// A process killed by a signal has no exit code, shown as None; a normal exit shows its code, as
// in Some(255).
TEST_F(FakeSidecars, EndingWithoutACodeOrWithANonZeroCode) {
  auto killed = run_fake("kill -9 $$");
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), "Creating WebM failed with exit code None");
  auto code = run_fake("echo 'frame=3' >&2; exit 255");
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Creating WebM failed with exit code Some(255)");
}

}  // namespace
}  // namespace vornak
