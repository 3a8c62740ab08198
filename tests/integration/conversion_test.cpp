// The four conversion commands with the real FFmpeg and optimiser on generated clips.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "common/json.hpp"
#include "converter/commands.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::EventRecorder;
using testing::run_sync;
using testing::TempDir;

using Command = Task<Result<ConversionResult>> (*)(const AppHandle&, std::string, std::string, ConversionSettings);

// Reads the settings the way a command argument is read, then converts them. A failure at either
// step is reported with the JSON text or the conversion error.
ConversionSettings settings_from(const std::string& json) {
  auto v = json::parse_argument(json);
  EXPECT_TRUE(v) << json;
  auto s = conversion_settings_from_command_arg(*v);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

// Canvas size and frame count of an animated WebP, read from its RIFF chunks (ffprobe cannot
// decode animated WebP).
struct WebpInfo {
  // All three stay 0 when the file is not RIFF/WEBP or has no VP8X chunk.
  std::uint32_t width = 0, height = 0, frames = 0;
};
// Walks the RIFF chunks after the 12-byte header. Each chunk is a 4-byte tag, a 32-bit
// little-endian size and a payload padded to an even length. VP8X stores canvas width and height
// minus one as 24-bit values at payload offsets 4 and 7, and each ANMF chunk is one animation
// frame.
WebpInfo webp_info(const std::filesystem::path& path) {
  std::string data = testing::read_file(path);
  WebpInfo info;
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WEBP") != 0) return info;
  auto u24 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16;
  };
  for (std::size_t at = 12; at + 8 <= data.size();) {
    std::string tag = data.substr(at, 4);
    // The 24-bit value of bytes 4 to 6 plus byte 7 shifted 24 gives the full little-endian 32-bit
    // chunk size.
    std::uint32_t size = u24(at + 4) | static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 7])) << 24;
    if (tag == "VP8X") {
      info.width = u24(at + 8 + 4) + 1;
      info.height = u24(at + 8 + 7) + 1;
    } else if (tag == "ANMF") {
      ++info.frames;
    }
    // The skip includes the pad byte for odd sizes: a chunk of size 5 moves on 8 + 5 + 1 = 14
    // bytes. The loop ends once fewer than 8 bytes remain for a chunk header.
    at += 8 + size + (size & 1);
  }
  return info;
}

// The frame delays of a GIF in hundredths of a second, from its Graphic Control Extensions.
std::vector<int> gif_delays(const std::filesystem::path& path) {
  // Walks the GIF blocks that follow the 13-byte header and screen descriptor: extensions (0x21),
  // images (0x2C) and the trailer (0x3B). data.at throws on a truncated file instead of reading
  // past the end.
  const std::string data = testing::read_file(path);
  auto byte = [&](std::size_t at) { return static_cast<int>(static_cast<unsigned char>(data.at(at))); };
  // Bit 7 of a packed flags byte marks a colour table of 2^(n+1) RGB triples, where n is the low
  // three bits. Flags 0xF7 give 3 << 8 = 768 bytes. For the global table the flags are byte 10, in
  // the screen descriptor.
  auto colour_table = [](int flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  std::vector<int> delays;
  if (data.compare(0, 3, "GIF") != 0) {
    ADD_FAILURE() << path << " is no GIF";
    return delays;
  }
  std::size_t at = 13 + colour_table(byte(10));  // header and logical screen descriptor
  // Sub-blocks are a length byte followed by that many bytes, ending at a zero-length block, which
  // the final ++at steps over.
  auto skip_sub_blocks = [&] {
    while (byte(at) != 0) at += byte(at) + 1;
    ++at;
  };
  for (;;) {
    const int introducer = byte(at++);
    if (introducer == 0x3B) break;  // trailer
    if (introducer == 0x21) {       // extension: label, then sub-blocks
      // After the Graphic Control label come the block size and the packed flags, then the delay
      // as a little-endian 16-bit value at at+2 and at+3. The block's sub-blocks are then skipped
      // like those of any other extension.
      if (byte(at++) == 0xF9) delays.push_back(byte(at + 2) | byte(at + 3) << 8);
      skip_sub_blocks();
    } else if (introducer == 0x2C) {  // image: descriptor, local colour table, code size, data
      // The image descriptor has 9 bytes after the separator, with its packed flags last at at+8.
      // The local colour table and the one-byte LZW code size come before the data sub-blocks.
      at += 9 + colour_table(byte(at + 8)) + 1;
      skip_sub_blocks();
    } else {
      // Any other byte means the walk has lost its place in the file, so the failure is recorded
      // and the delays found so far are returned.
      ADD_FAILURE() << path << ": unexpected block 0x" << std::hex << introducer << " at " << std::dec << at - 1;
      break;
    }
  }
  return delays;
}

// progress stays empty when the payload's progress is not a floating JSON number, for example
// null.
struct Step {
  std::string step;
  std::optional<double> progress;
};

// Decodes every recorded progress payload in the order it was emitted, keeping the step name and
// the progress.
std::vector<Step> steps_of(const EventRecorder& recorder) {
  std::vector<Step> out;
  for (const auto& payload : recorder.payloads()) {
    auto v = json::parse_argument(payload);
    EXPECT_TRUE(v);
    Step s{v->find("step")->as_string(), std::nullopt};
    const auto* p = v->find("progress");
    if (p->kind() == json::Value::Kind::floating) s.progress = p->as_float();
    out.push_back(s);
  }
  return out;
}

// The 2 s, 320×240, 25 fps clip with audio is made once per suite, in a shared folder under a name
// with a non-ASCII character. Each test gets its own Runtime, a PlatformApp on the test binaries
// folder, a recorder and an empty output folder.
class Conversion : public ::testing::Test {
 protected:
  // Members are initialised before the constructor body runs, so app exists here, and attaching it
  // now lets the recorder see every event of the test.
  Conversion() { recorder.attach(app); }
  static void SetUpTestSuite() {
    // Held by pointer so that the folder is made when the suite starts and released in
    // TearDownTestSuite, instead of living as a static object.
    suite_dir = new TempDir();
    clip = testing::make_clip(*suite_dir / "in clip \xC3\xA9.mp4",
                              {.seconds = 2, .width = 320, .height = 240, .rate = "25", .audio = true});
  }
  static void TearDownTestSuite() {
    delete suite_dir;
    suite_dir = nullptr;
  }

  // Runs a command to completion on the fixture's executor. The settings come from JSON, and the
  // input defaults to the suite clip.
  Result<ConversionResult> convert(Command command, const std::filesystem::path& output, const std::string& json,
                                   const std::filesystem::path& input = clip) {
    return run_sync(rt.executor(), command(app, input.string(), output.string(), settings_from(json)));
  }

  static TempDir* suite_dir;
  static std::filesystem::path clip;
  // rt must stay declared before app, because app's initialiser calls rt.executor() and members
  // are initialised in declaration order.
  Runtime rt{2};
  PlatformApp app{rt.executor(), testing::bin_dir()};
  EventRecorder recorder;
  TempDir dir;
};
TempDir* Conversion::suite_dir = nullptr;
std::filesystem::path Conversion::clip;

TEST_F(Conversion, EachFormatOpensWithItsCodecAndSize) {
  struct Case {
    Command command;
    const char* file;
    const char* settings;
    const char* message;
    const char* video_codec;
    int width, height;
    long frames;  // 0: not fixed
  };
  // Expected sizes keep the clip's 4:3 shape: width 160 gives 120, height 120 gives 160 and width
  // 200 gives 150. Frame counts are the rate times 2 s: 10 fps gives 20, 12.5 gives 25, and the
  // original 25 gives 50.
  const Case cases[] = {
      {convert_to_gif, "out.gif", R"({"fps":10,"format":"gif","resize_enabled":true,"width":160})",
       "GIF conversion completed successfully!", "gif", 160, 120, 20},
      {convert_to_webm, "out.webm", R"({"fps":"original","format":"webm"})", "WebM conversion completed successfully!",
       "vp9", 320, 240, 50},
      {convert_to_webm, "rate.webm",
       R"({"fps":12.5,"format":"webm","webm_bitrate_auto":false,"webm_bitrate":300,"webm_max_bitrate":600,
           "resize_enabled":true,"resize_dimension":"height","height":120})",
       "WebM conversion completed successfully!", "vp9", 160, 120, 25},
      {convert_to_mp4, "out.mp4", R"({"fps":"original","format":"mp4","resize_enabled":true,"width":200})",
       "MP4 conversion completed successfully!", "h264", 200, 150, 50},
  };
  for (const auto& c : cases) {
    auto out = dir / c.file;
    auto r = convert(c.command, out, c.settings);
    ASSERT_TRUE(r) << c.file << ": " << r.error();
    // A success carries the per-format message and the output path exactly as it was passed in.
    EXPECT_EQ(*r, (ConversionResult{true, c.message, out.string()}));
    auto probed = testing::ffprobe(out);
    const auto* video = probed.first("video");
    ASSERT_NE(video, nullptr) << c.file;
    EXPECT_EQ(video->codec, c.video_codec) << c.file;
    EXPECT_EQ(video->width, c.width) << c.file;
    EXPECT_EQ(video->height, c.height) << c.file;
    if (c.frames) {
      EXPECT_EQ(video->frames, c.frames) << c.file;
    }
  }
  // Only the MP4 output is checked for an AAC audio stream.
  const auto* audio = testing::ffprobe(dir / "out.mp4").first("audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec, "aac");
}

TEST_F(Conversion, ARecordingWithoutAStoredLengthConverts) {
  // What a browser's recorder or a live capture writes: FFmpeg prints "Duration: N/A" for it.
  auto live = testing::make_clip(dir / "live.webm", {.seconds = 3, .width = 160, .height = 120, .streamed = true});
  struct Case {
    Command command;
    const char* file;
    const char* settings;
    long frames;
  };
  // At 10 fps the 3 s clip gives 30 frames, and the trim from 1 to 2.5 s gives 15. WebM and MP4 at
  // the original rate give 75. A zero count marks the WebP case, whose frames are counted from its
  // chunks instead.
  const Case cases[] = {
      {convert_to_gif, "live.gif", R"({"fps":10,"format":"gif"})", 30},
      {convert_to_gif, "matte.gif", R"({"fps":10,"format":"gif","matte_alpha":true})", 30},
      {convert_to_gif, "trimmed.gif", R"({"fps":10,"format":"gif","start_time":1,"end_time":2.5})", 15},
      {convert_to_webm, "live out.webm", R"({"fps":"original","format":"webm"})", 75},
      {convert_to_mp4, "live.mp4", R"({"fps":"original","format":"mp4"})", 75},
      {convert_to_webp, "live.webp", R"({"fps":10,"format":"webp"})", 0},
  };
  for (const auto& c : cases) {
    auto out = dir / c.file;
    auto r = convert(c.command, out, c.settings, live);
    ASSERT_TRUE(r) << c.file << ": " << r.error();
    if (c.frames) {
      EXPECT_EQ(testing::ffprobe(out).first("video")->frames, c.frames) << c.file;
    } else {
      EXPECT_EQ(webp_info(out).frames, 30u) << c.file;
    }
  }
}

TEST_F(Conversion, AnimatedWebpHasTheSizeAndFrames) {
  auto out = dir / "out.webp";
  // 2 s at 10 fps gives 20 frames at the clip's own 320×240, since no resize is asked for. The
  // lossless run at 5 fps gives 10.
  auto r = convert(convert_to_webp, out, R"({"fps":10,"format":"webp","webp_inf_loop":false,"webp_loop_count":2})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "WebP conversion completed successfully!");
  auto info = webp_info(out);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 240u);
  EXPECT_EQ(info.frames, 20u);
  EXPECT_EQ(testing::ffprobe(out).first("video")->codec, "webp");
  auto lossless = dir / "lossless.webp";
  ASSERT_TRUE(convert(convert_to_webp, lossless, R"({"fps":5,"format":"webp","webp_lossless":true})"));
  EXPECT_EQ(webp_info(lossless).frames, 10u);
}

TEST_F(Conversion, ATrimmedGifHasTheTrimmedLength) {
  auto out = dir / "trimmed.gif";
  // Trimming 0.5 to 1.5 s at 10 fps leaves 10 frames, and the probed duration must be within 0.11
  // s of 1 s.
  auto r = convert(convert_to_gif, out, R"({"fps":10,"format":"gif","start_time":0.5,"end_time":1.5})");
  ASSERT_TRUE(r) << r.error();
  auto probed = testing::ffprobe(out);
  EXPECT_EQ(probed.first("video")->frames, 10);
  EXPECT_NEAR(probed.duration, 1.0, 0.11);
}

// With compression off, the last event is the second pass's own. The palette pass must stay at or
// below 40 and the GIF pass between 40 and 80, and each pass starts by reporting 0. The palette
// file beside the output, named after its stem, is gone after a success.
TEST_F(Conversion, TwoPassGifProgressAndPalette) {
  auto out = dir / "two pass.gif";
  auto r = convert(convert_to_gif, out, R"({"fps":10,"format":"gif","compression":"none"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "two pass_palette.png"));
  auto steps = steps_of(recorder);
  ASSERT_FALSE(steps.empty());
  std::size_t second = 0;
  while (second < steps.size() && steps[second].step == "Generating palette") ++second;
  ASSERT_GT(second, 0u);
  ASSERT_LT(second, steps.size());
  EXPECT_EQ(steps[0].progress, 0.0);
  EXPECT_EQ(steps[second].step, "Creating GIF");
  EXPECT_EQ(steps[second].progress, 0.0);
  for (std::size_t i = 1; i < second; ++i) {
    if (steps[i].progress) {
      EXPECT_LE(*steps[i].progress, 40.0);
    }
  }
  for (std::size_t i = second + 1; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].step, "Creating GIF");
    if (steps[i].progress) {
      EXPECT_GE(*steps[i].progress, 40.0);
      EXPECT_LE(*steps[i].progress, 80.0);
    }
  }
  ASSERT_TRUE(steps.back().progress);
  // Above 70 shows the second pass reported progress close to the end of its band.
  EXPECT_GT(*steps.back().progress, 70.0);
}

TEST_F(Conversion, APaletteIsRemovedWhenTheSecondPassFails) {
  auto out = dir / "blocked.gif";
  // The existing folder makes the second pass fail after the palette pass has succeeded.
  std::filesystem::create_directory(out);  // FFmpeg cannot write the GIF over a folder
  auto r = convert(convert_to_gif, out, R"({"fps":10,"format":"gif"})");
  ASSERT_FALSE(r);
  // The error text names the step and puts the exit code in the form Some(1).
  EXPECT_EQ(r.error(), "Creating GIF failed with exit code Some(1)");
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked_palette.png"));
  EXPECT_TRUE(std::filesystem::is_directory(out));  // what FFmpeg did not write stays
}

TEST_F(Conversion, AGifAboveFiftyFramesPerSecondIsMadeAtFifty) {
  // Viewers play a frame delay below 2/100 s as about 10/100 s.
  auto fast = testing::make_clip(dir / "fast.mp4", {.seconds = 2, .width = 160, .height = 120, .rate = "60"});
  // Each case asks for 60 fps from a 60 fps clip, with or without the matte path. The GIF must
  // come out at 50 fps: 100 frames over 2 s with a delay of 2/100 s each.
  const char* cases[] = {
      R"({"fps":"original","format":"gif"})",
      R"({"fps":60,"format":"gif"})",
      R"({"fps":"original","format":"gif","matte_alpha":true})",
      R"({"fps":60,"format":"gif","matte_alpha":true})",
  };
  for (const char* settings : cases) {
    auto out = dir / "fast.gif";
    auto r = convert(convert_to_gif, out, settings, fast);
    ASSERT_TRUE(r) << settings << ": " << r.error();
    auto delays = gif_delays(out);
    ASSERT_FALSE(delays.empty()) << settings;
    int played = 0, too_short = 0;
    for (int delay : delays) {
      too_short += delay < 2;
      // A delay below 2 is added as 10, the way viewers play it, so any such frame would move the
      // sum away from 200 as well as raise too_short.
      played += delay < 2 ? 10 : delay;
    }
    EXPECT_EQ(too_short, 0) << settings << ": delays below 2/100 s";
    EXPECT_EQ(delays.size(), 100u) << settings;
    EXPECT_NEAR(played, 200, 4) << settings;
  }
  // At 50 frames per second and below, the rate is kept.
  auto r = convert(convert_to_gif, dir / "kept.gif", R"({"fps":25,"format":"gif"})", fast);
  ASSERT_TRUE(r) << r.error();
  auto delays = gif_delays(dir / "kept.gif");
  EXPECT_EQ(delays.size(), 50u);
  for (int delay : delays) EXPECT_EQ(delay, 4);
}

TEST_F(Conversion, AFailedConversionLeavesNoFileItWrote) {
  // libx264 refuses a bitrate beyond its range after FFmpeg has opened (and emptied) the output.
  for (bool existed : {false, true}) {
    auto out = dir / "refused.mp4";
    if (existed) testing::write_file(out, "an earlier conversion");
    auto r = convert(convert_to_mp4, out,
                     R"({"fps":"original","format":"mp4","mp4_bitrate_auto":false,"mp4_bitrate":4294967295})");
    ASSERT_FALSE(r) << "existed " << existed;
    EXPECT_EQ(r.error(), "Creating MP4 failed with exit code Some(1)");
    EXPECT_FALSE(std::filesystem::exists(out)) << "existed " << existed;
  }
  // The same for a value that the encoder refuses.
  auto webp = dir / "bad.webp";
  ASSERT_FALSE(convert(convert_to_webp, webp, R"({"fps":5,"format":"webp","webp_quality":150})"));
  EXPECT_FALSE(std::filesystem::exists(webp));
}

// Failures that happen before the output is opened leave the earlier file untouched. Its
// modification time is set one hour back, so even a rewrite with the same content would show.
TEST_F(Conversion, AFailureBeforeFFmpegWritesLeavesAnExistingOutputAsItWas) {
  struct Case {
    Command command;
    const char* file;
    const char* settings;
    bool missing_input;
    const char* error;
  };
  const char* probe_failed =
      "Failed to get video metadata: Failed to extract complete video metadata. Found: fps=None, width=None, "
      "height=None, duration=None";
  const Case cases[] = {
      {convert_to_gif, "kept.gif", R"({"fps":5,"format":"gif"})", true, probe_failed},
      {convert_to_webm, "kept.webm", R"({"fps":5,"format":"webm"})", true, probe_failed},
      {convert_to_webp, "kept.webp", R"({"fps":5,"format":"webp"})", true, probe_failed},
      {convert_to_mp4, "kept.mp4", R"({"fps":5,"format":"mp4"})", true, probe_failed},
      // FFmpeg runs, but fails on its colour input before it opens the output.
      {convert_to_gif, "kept.gif", R"({"fps":5,"format":"gif","matte_alpha":true,"matte_alpha_color":"zzzzzz"})", false,
       "Creating GIF with alpha matte failed with exit code Some(1)"},
  };
  const std::string earlier = "an earlier conversion\n";
  for (const auto& c : cases) {
    auto out = dir / c.file;
    testing::write_file(out, earlier);
    auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(out, stamp);
    // Missing-input cases fail at the probe. The matte case fails inside FFmpeg on the invalid
    // colour.
    auto r = convert(c.command, out, c.settings, c.missing_input ? dir / "missing.mp4" : clip);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(testing::read_file(out), earlier) << c.file;
    EXPECT_EQ(std::filesystem::last_write_time(out), stamp) << c.file;
  }
}

TEST_F(Conversion, AnOutputThatIsGoneWhenFFmpegEndsIsAFailure) {
  // The output folder is deleted while FFmpeg writes: FFmpeg writes on into the deleted file and
  // ends well, and no file is left.
  struct Case {
    Command command;
    const char* file;
    const char* settings;
    const char* step;  // the pass during which the folder goes
  };
  // Each case names the step whose events trigger the deletion. For the matte path that is the
  // single matte pass.
  const Case cases[] = {
      {convert_to_webm, "a.webm", R"({"fps":5,"format":"webm"})", "Creating WebM"},
      {convert_to_webp, "a.webp", R"({"fps":5,"format":"webp"})", "Creating WebP"},
      {convert_to_mp4, "a.mp4", R"({"fps":5,"format":"mp4"})", "Creating MP4"},
      {convert_to_gif, "a.gif", R"({"fps":5,"format":"gif"})", "Creating GIF"},
      {convert_to_gif, "a.gif", R"({"fps":5,"format":"gif","matte_alpha":true})", "Creating GIF with alpha matte"},
  };
  for (const auto& c : cases) {
    auto folder = dir / "custom folder";
    std::filesystem::create_directory(folder);
    auto out = folder / c.file;
    // A separate runtime and app for each case keeps this case's listener off every other run.
    Runtime runtime(2);
    PlatformApp watched(runtime.executor(), testing::bin_dir());
    bool deleted = false;  // the listener runs on the runner's task, one event at a time
    watched.listen([&](std::string_view, std::string_view payload) {
      auto v = json::parse_document(payload);
      // An ASSERT inside the listener returns only from the listener, not from the test.
      ASSERT_TRUE(v);
      // The folder is removed on the first event of the named step that carries a frame, which
      // shows FFmpeg is already encoding into the output.
      if (deleted || v->find("step")->as_string() != c.step || v->find("frame")->kind() == json::Value::Kind::null)
        return;
      ASSERT_TRUE(std::filesystem::exists(out));
      std::filesystem::remove_all(folder);
      deleted = true;
    });
    auto r = run_sync(runtime.executor(), c.command(watched, clip.string(), out.string(), settings_from(c.settings)));
    ASSERT_TRUE(deleted) << c.step;
    ASSERT_FALSE(r) << c.step;
    // The error names the step and the output path.
    EXPECT_EQ(r.error(), std::string(c.step) + " failed: the output file " + out.string() + " was not written");
  }
}

TEST_F(Conversion, MattePathMakesAGifOfTheComputedSize) {
  auto out = dir / "matte.gif";
  // Width 161 on the matte path comes out as 160×120. At 10 fps the 2 s clip gives 20 frames.
  auto r = convert(convert_to_gif, out,
                   R"({"fps":10,"format":"gif","matte_alpha":true,"matte_alpha_color":"#00ff00",
                       "resize_enabled":true,"width":161,"max_colors":64})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "GIF conversion completed successfully!");
  auto video = *testing::ffprobe(out).first("video");
  EXPECT_EQ(video.width, 160);
  EXPECT_EQ(video.height, 120);
  EXPECT_EQ(video.frames, 20);
  auto steps = steps_of(recorder);
  ASSERT_FALSE(steps.empty());
  // The matte path reports all of its progress under one step name.
  for (const auto& s : steps) EXPECT_EQ(s.step, "Creating GIF with alpha matte");
}

TEST_F(Conversion, EachCompressionLevelRunsTheOptimiserLast) {
  // The uncompressed size is the baseline that each compression level must beat.
  std::uintmax_t uncompressed = 0;
  {
    auto plain = dir / "plain.gif";
    ASSERT_TRUE(convert(convert_to_gif, plain, R"({"fps":10,"format":"gif","compression":"none"})"));
    uncompressed = std::filesystem::file_size(plain);
  }
  for (const char* level : {"low", "medium", "high"}) {
    // Each level gets its own app and recorder, so the last two events belong to this run alone:
    // the optimiser step at 90, then completion at 100.
    EventRecorder events;
    PlatformApp level_app(rt.executor(), testing::bin_dir());
    events.attach(level_app);
    auto out = dir / (std::string(level) + ".gif");
    auto r = run_sync(
        rt.executor(),
        convert_to_gif(level_app, clip.string(), out.string(),
                       settings_from(std::string(R"({"fps":10,"format":"gif","compression":")") + level + "\"}")));
    ASSERT_TRUE(r) << level << ": " << r.error();
    auto steps = steps_of(events);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].step, std::string("Compressing GIF (") + level + ")");
    EXPECT_EQ(steps[steps.size() - 2].progress, 90.0);
    EXPECT_EQ(steps.back().step, "Compression completed");
    EXPECT_EQ(steps.back().progress, 100.0);
    EXPECT_LT(std::filesystem::file_size(out), uncompressed) << level;
  }
  // The matte path ends with the same pass.
  EventRecorder events;
  PlatformApp matte_app(rt.executor(), testing::bin_dir());
  events.attach(matte_app);
  auto r = run_sync(rt.executor(), convert_to_gif(matte_app, clip.string(), (dir / "m.gif").string(),
                                                  settings_from(R"({"fps":5,"format":"gif","matte_alpha":true,
                                                                    "compression":"high"})")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(steps_of(events).back().step, "Compression completed");
}

TEST_F(Conversion, PathsWithBlanksAndNonAsciiCharacters) {
  auto folder = dir / "out dir \xC3\xBC";
  std::filesystem::create_directory(folder);
  const std::pair<Command, const char*> cases[] = {{convert_to_gif, "a b.gif"}, {convert_to_webm, "a b.webm"}};
  for (auto [command, name] : cases) {
    auto out = folder / name;
    // The format field here does not pick the output type; the command called does.
    auto r = convert(command, out, R"({"fps":5,"format":"x"})");
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(r->output_path, out.string());
    EXPECT_GT(std::filesystem::file_size(out), 0u);
  }
}

TEST_F(Conversion, AProbeFailureRunsNoConversionPass) {
  // A missing input fails at the probe with the same message for every command. No event is sent,
  // no output appears, and no log line shows an FFmpeg pass starting.
  for (Command command : {convert_to_gif, convert_to_webm, convert_to_webp, convert_to_mp4}) {
    testing::LogCapture capture;
    auto r = convert(command, dir / "never.out", R"({"fps":5,"format":"x"})", dir / "missing.mp4");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Failed to get video metadata: Failed to extract complete video metadata. Found: fps=None, width=None, "
              "height=None, duration=None");
    for (const auto& line : capture.lines()) EXPECT_EQ(line.find("Getting FFmpeg sidecar"), std::string::npos);
  }
  EXPECT_TRUE(recorder.payloads().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "never.out"));
}

TEST_F(Conversion, AnOutputWithoutAFolderIsRefusedAfterTheProbe) {
  testing::LogCapture capture;
  // An empty output path is refused only after the probe has run, as the metadata log line shows,
  // and before any event is sent.
  auto r = convert(convert_to_gif, "", R"({"fps":5,"format":"gif"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid output path");
  EXPECT_TRUE(recorder.payloads().empty());
  EXPECT_TRUE(capture.contains(log::video_info, log::Level::info, "Extracting video metadata from: " + clip.string()));
}

TEST_F(Conversion, AValueFFmpegRefusesFailsTheConversion) {
  auto out = dir / "bad.webp";
  // The encoder refuses a quality of 150, and the command reports the step's exit code.
  auto r = convert(convert_to_webp, out, R"({"fps":5,"format":"webp","webp_quality":150})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Creating WebP failed with exit code Some(1)");
}

TEST_F(Conversion, LogLinesOfTheCommands) {
  testing::LogCapture capture;
  auto out = dir / "logged.gif";
  // Built separately so that the expected log line renders the same diagnostic text of these
  // settings.
  auto s = settings_from(R"({"fps":5,"format":"gif"})");
  ASSERT_TRUE(convert(convert_to_gif, out, R"({"fps":5,"format":"gif"})"));
  const std::string in = clip.string();
  auto lines = capture.lines();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // Each expected line has the form [target][LEVEL] message and must match a captured line in
  // full.
  EXPECT_TRUE(has("[vornak::converter][INFO] Converting " + in + " to GIF with settings: " + diagnostic_text(s)));
  EXPECT_TRUE(has("[vornak::converter][INFO] Extracting video metadata for progress calculation..."));
  EXPECT_TRUE(has("[vornak::converter][INFO] Matte alpha enabled: false"));
  EXPECT_TRUE(has("[vornak::converter][INFO] Starting standard GIF conversion..."));
  EXPECT_TRUE(
      has("[vornak::converter][INFO] convert_to_gif_standard called with input: " + in + ", output: " + out.string()));
  testing::LogCapture webm_capture;
  ASSERT_TRUE(convert(convert_to_webm, dir / "logged.webm", R"({"fps":5,"format":"webm"})"));
  auto webm_lines = webm_capture.lines();
  ASSERT_FALSE(webm_lines.empty());
  // For WebM the settings line is the first line logged.
  EXPECT_EQ(webm_lines[0], "[vornak::converter][INFO] Converting " + in + " to WebM with settings: " +
                               diagnostic_text(settings_from(R"({"fps":5,"format":"webm"})")));
}

TEST(ConversionFakes, ALossyPassFailureComesBackUnchangedAndTheGifStays) {
  TempDir dir;
  // The binaries folder for this run holds a link to the real ffmpeg and a shrinkle script that
  // writes an error to stderr and exits with 1.
  std::filesystem::create_symlink(std::filesystem::canonical(testing::bin_dir() / "ffmpeg"), dir / "ffmpeg");
  testing::write_script(dir / "shrinkle", "echo 'shrinkle: cannot compress' >&2; exit 1");
  Runtime rt(2);
  PlatformApp app(rt.executor(), dir.path());
  auto clip = testing::make_clip(dir / "in.mp4", {.seconds = 1});
  auto out = dir / "out.gif";
  auto r = run_sync(rt.executor(), convert_to_gif(app, clip.string(), out.string(),
                                                  settings_from(R"({"fps":5,"format":"gif","compression":"low"})")));
  ASSERT_FALSE(r);
  // The optimiser's stderr is appended unchanged, trailing newline included, and the GIF written
  // before the optimiser ran stays in place.
  EXPECT_EQ(r.error(), "shrinkle compression failed: shrinkle: cannot compress\n");
  EXPECT_GT(std::filesystem::file_size(out), 0u);
}

}  // namespace
}  // namespace vornak
