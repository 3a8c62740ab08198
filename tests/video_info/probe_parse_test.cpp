/*
 * Tests parse_ffmpeg_output, which turns FFmpeg's log text into a VideoMetadata record of frame
 * rate, width, height and duration, or into an error message; it also tests that record's JSON and
 * diagnostic forms. The sample logs are whole FFmpeg outputs or short hand-made lines. The tests
 * expect only the first input video stream to count and the output section to be ignored. A
 * display rotation of plus or minus 90, or 270, degrees should swap the sides, and a missing
 * stored length should give way to the decode's last reported time. LogCapture checks the log
 * records a parse leaves, and DebugLevel makes debug records reach it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.hpp"
#include "video_info/video_info.hpp"

namespace vornak {

// Failures show the record in its diagnostic form.
void PrintTo(const VideoMetadata& metadata, std::ostream* os) { *os << diagnostic_text(metadata); }

namespace {

// What FFmpeg 5.1 prints for "-i clip.mp4 -f null -" (header shortened).
const char* kProbeOutput =
    "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:02.00, start: 0.000000, bitrate: 130 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), "
    "320x240 [SAR 1:1 DAR 4:3], 47 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> wrapped_avframe (native))\n"
    "Output #0, null, to 'pipe:':\n"
    "  Stream #0:0(und): Video: wrapped_avframe, yuv444p(progressive), 640x480 [SAR 1:1 DAR 4:3], q=2-31, "
    "200 kb/s, 50 fps, 25 tbn (default)\n"
    "frame=   50 fps=0.0 q=-0.0 Lsize=N/A time=00:00:02.00 bitrate=N/A speed= 135x\n";

// What FFmpeg 5.1 prints for a WebM written as a stream ("-f webm pipe:1"): no stored length; the
// statistics records of the decode are separated by carriage returns.
const char* kLiveRecording =
    "Input #0, matroska,webm, from 'live.webm':\n"
    "  Metadata:\n"
    "    ENCODER         : Lavf59.27.100\n"
    "  Duration: N/A, start: 0.000000, bitrate: N/A\n"
    "  Stream #0:0: Video: vp9 (Profile 1), gbrp(pc, gbr/unknown/unknown, progressive), 320x240, SAR 1:1 DAR 4:3, "
    "25 fps, 25 tbr, 1k tbn\n"
    "Output #0, null, to 'pipe:':\n"
    "  Stream #0:0: Video: wrapped_avframe, gbrp(pc, gbr/unknown/unknown, progressive), 320x240 [SAR 1:1 DAR 4:3], "
    "q=2-31, 200 kb/s, 25 fps, 25 tbn\n"
    "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.04 bitrate=N/A speed=1.08x    \r"
    "frame=   75 fps=0.0 q=-0.0 Lsize=N/A time=00:00:03.00 bitrate=N/A speed=15.1x    \n"
    "video:35kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n";

// A phone's portrait clip: a landscape picture and, under its stream, a display rotation.
std::string rotated(const std::string& degrees) {
  // Only the input stream carries the chosen rotation; FFmpeg's output stream shows the swapped
  // 360x640 size and a rotation of -0.00 degrees, which the expected results show are not taken.
  return "  Duration: 00:00:01.00, start: 0.000000, bitrate: 89 kb/s\n"
         "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 640x360 [SAR 1:1 DAR "
         "16:9], 80 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
         "    Metadata:\n"
         "      handler_name    : VideoHandler\n"
         "    Side data:\n"
         "      displaymatrix: rotation of " +
         degrees +
         " degrees\n"
         "Stream mapping:\n"
         "  Stream #0:0 -> #0:0 (h264 (native) -> wrapped_avframe (native))\n"
         "Output #0, null, to 'pipe:':\n"
         "  Stream #0:0(und): Video: wrapped_avframe, yuv420p(progressive), 360x640 [SAR 1:1 DAR 9:16], q=2-31, 200 "
         "kb/s, 25 fps, 25 tbn (default)\n"
         "    Side data:\n"
         "      displaymatrix: rotation of -0.00 degrees\n";
}

// Debug lines reach observers only while the level lets them through.
class DebugLevel {
 public:
  // Raises the logging level for one scope: the constructor restarts logging at debug with no
  // targets, and the destructor restarts it with a default Config, so later tests in the process
  // run under that configuration again.
  DebugLevel() {
    log::Config config;
    config.targets.clear();  // observers only: keep the test's output quiet
    config.max_level = log::Level::debug;
    (void)log::start(config);
  }
  ~DebugLevel() { (void)log::start(log::Config{}); }
};

// Needs DebugLevel because two of the records it looks for are debug records; the info record
// shows the sides already swapped for the -90 degree rotation, 640x360 read and 360x640 reported.
TEST(ParseFfmpegOutput, DebugLinesOfTheDecodedLengthAndTheShownSize) {
  DebugLevel debug;
  testing::LogCapture capture;
  ASSERT_TRUE(parse_ffmpeg_output(rotated("-90.00")));
  EXPECT_TRUE(
      capture.contains(log::video_info, log::Level::debug, "Extracted resolution: 640x360 from part: '640x360'"));
  EXPECT_TRUE(
      capture.contains(log::video_info, log::Level::debug, "Display rotation of -90 degrees: size as shown 360x640"));
  EXPECT_TRUE(capture.contains(log::video_info, log::Level::info,
                               "Successfully created VideoMetadata: fps=25, width=360, height=640, duration=1"));
  // The same capture holds the records of both parses; here the length comes from the last time=
  // of the statistics, 00:00:03.00, so 3 seconds, not the 0.04 of the earlier record.
  ASSERT_TRUE(parse_ffmpeg_output(kLiveRecording));
  EXPECT_TRUE(
      capture.contains(log::video_info, log::Level::debug, "No stored duration; using the decoded length: 3 seconds"));
  EXPECT_TRUE(capture.contains(log::video_info, log::Level::info,
                               "Successfully created VideoMetadata: fps=25, width=320, height=240, duration=3"));
}

// No DebugLevel here, because only the info record is checked.
TEST(ParseFfmpegOutput, RealProbeOutputOfAGeneratedClip) {
  testing::LogCapture capture;
  auto m = parse_ffmpeg_output(kProbeOutput);
  ASSERT_TRUE(m) << m.error();
  // The values are in the order fps, width, height, duration, as the diagnostic form shows. The
  // input stream's 320x240 at 25 fps counts, not the output stream's 640x480 at 50 fps.
  EXPECT_EQ(*m, (VideoMetadata{25.0f, 320, 240, 2.0}));
  EXPECT_TRUE(capture.contains(log::video_info, log::Level::info,
                               "Successfully created VideoMetadata: fps=25, width=320, height=240, duration=2"));
}

// A case expects either a record or, when expected is empty, a failure with exactly the text in
// error.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<VideoMetadata> expected;
  std::string error;
};

TEST(ParseFfmpegOutput, Cases) {
  // The stream line comes before the duration line, which the parse accepts, and its stream word
  // "#0:0[0x1](und):" holds a bracket.
  const std::string hd =
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 DAR 16:9], "
      "4978 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)\n";
  // Durations are read as hours, minutes and seconds: 00:01:23.45 gives 83.45, and 01:02:03.5
  // gives 3600 + 120 + 3.5 = 3723.5. Failure messages list each value as Some(...) or None, with
  // the frame rate written with a decimal point.
  const ParseCase cases[] = {
      {"stream line with [ in the stream word", hd + "  Duration: 00:01:23.45, start: 0.000000, bitrate: 1234 kb/s\n",
       VideoMetadata{29.97f, 1920, 1080, 83.45}, ""},
      {"size word with a comma", "Duration: 00:00:10.00,\nStream #0:0: Video: vp9, yuv420p, 640x360, 25 fps\n",
       VideoMetadata{25.0f, 640, 360, 10.0}, ""},
      {"parenthesised size is passed over", "Duration: 00:00:10.00\nStream #0:0: Video: x (1920x1080) 800x600 30 fps\n",
       VideoMetadata{30.0f, 800, 600, 10.0}, ""},
      {"codec tag 0x.. is passed over", "Duration: 00:00:01.5\nVideo: mpeg4 (mp4v / 0x7634706D), 352x288, 12.5 fps\n",
       VideoMetadata{12.5f, 352, 288, 1.5}, ""},
      {"duration N/A", "Duration: N/A, bitrate: N/A\nStream #0:0: Video: rawvideo, 640x480, 25 fps\n", std::nullopt,
       "Failed to extract complete video metadata. Found: fps=Some(25.0), width=Some(640), height=Some(480), "
       "duration=None"},
      {"nothing found", "No such file or directory\n", std::nullopt,
       "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=None"},
      {"a stream line without fps is no stream line",
       "Duration: 00:00:03.00\nStream #0:0: Video: h264, 1280x720, 30 tbr\nStream #0:1: Video: h264, 320x200, 24 fps\n",
       VideoMetadata{24.0f, 320, 200, 3.0}, ""},
      {"two video streams: the first one counts",
       "Duration: 00:00:03.00\nStream #0:0: Video: h264, 1280x720, 30 fps\nStream #0:1: Video: h264, 320x200, 24 fps\n",
       VideoMetadata{30.0f, 1280, 720, 3.0}, ""},
      {"a later duration line replaces an earlier one",
       "Duration: 00:00:03.00\nStream #0:0: Video: h264, 8x8, 5 fps\n  Duration: 01:02:03.5\n",
       VideoMetadata{5.0f, 8, 8, 3723.5}, ""},
      {"CRLF line ends, last line without a line feed",
       "Stream #0:0: Video: h264, 100x50, 10 fps\r\nDuration: 00:00:04.00, start: 0",
       VideoMetadata{10.0f, 100, 50, 4.0}, ""},
      {"an inf frame rate", "Duration: 00:00:01.00\nVideo: x, 2x2, inf fps\n", VideoMetadata{INFINITY, 2, 2, 1.0}, ""},
      {"two-part duration is passed over", "Duration: 01:02, x\nVideo: x, 2x2, 1 fps\n", std::nullopt,
       "Failed to extract complete video metadata. Found: fps=Some(1.0), width=Some(2), height=Some(2), duration=None"},
      {"no stored length: the decode's last reported time", kLiveRecording, VideoMetadata{25.0f, 320, 240, 3.0}, ""},
      {"a stored length wins over the decoded time",
       "Duration: 00:00:02.50\nVideo: vp9, 8x8, 5 fps\nframe=   15 fps=0.0 q=-0.0 Lsize=N/A time=00:00:03.00 x\n",
       VideoMetadata{5.0f, 8, 8, 2.5}, ""},
      {"a decode that reports no time",
       "Duration: N/A\nVideo: vp9, 8x8, 5 fps\nframe=    0 fps=0.0 q=0.0 Lsize=N/A time=N/A bitrate=N/A speed=N/A\n",
       std::nullopt,
       "Failed to extract complete video metadata. Found: fps=Some(5.0), width=Some(8), height=Some(8), duration=None"},
      {"a time before the start is no length",
       "Duration: N/A\nVideo: vp9, 8x8, 5 fps\nframe=    0 fps=0.0 q=0.0 Lsize=N/A time=-577014:32:22.77 x\n",
       std::nullopt,
       "Failed to extract complete video metadata. Found: fps=Some(5.0), width=Some(8), height=Some(8), duration=None"},
      {"a display rotation of -90 degrees: the size as shown", rotated("-90.00"), VideoMetadata{25.0f, 360, 640, 1.0},
       ""},
      {"90 degrees", rotated("90.00"), VideoMetadata{25.0f, 360, 640, 1.0}, ""},
      {"270 degrees", rotated("270.00"), VideoMetadata{25.0f, 360, 640, 1.0}, ""},
      {"-180 degrees keeps the sides", rotated("-180.00"), VideoMetadata{25.0f, 640, 360, 1.0}, ""},
      {"an odd angle keeps the sides", rotated("-45.00"), VideoMetadata{25.0f, 640, 360, 1.0}, ""},
      {"the rotation of another stream does not count",
       "Duration: 00:00:01.00\n  Stream #0:0: Video: h264, 640x360, 25 fps\n  Stream #0:1: Video: h264, 64x48, 5 fps\n"
       "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n",
       VideoMetadata{25.0f, 640, 360, 1.0}, ""},
      {"nor that of FFmpeg's output stream",
       "Duration: 00:00:01.00\n  Stream #0:0: Video: h264, 640x360, 25 fps\nOutput #0, null, to 'pipe:':\n"
       "  Side data:\n    displaymatrix: rotation of 90.00 degrees\n",
       VideoMetadata{25.0f, 640, 360, 1.0}, ""},
      {"a time= in a tag is no statistics record",
       "Duration: N/A\n    comment         : time=00:00:09.00\nVideo: vp9, 8x8, 5 fps\n", std::nullopt,
       "Failed to extract complete video metadata. Found: fps=Some(5.0), width=Some(8), height=Some(8), duration=None"},
  };
  // EXPECT rather than ASSERT keeps every case running after one fails, and the case name in each
  // message says which case it was.
  for (const auto& c : cases) {
    auto m = parse_ffmpeg_output(c.text);
    if (c.expected) {
      // gtest evaluates the streamed message only on failure, so m.error() is read only when m
      // holds an error.
      EXPECT_TRUE(m) << c.name << ": " << m.error();
      if (m) {
        EXPECT_EQ(*m, *c.expected) << c.name;
      }
    } else {
      // A failing case must match the whole message, so a change to its wording changes these
      // expectations.
      EXPECT_FALSE(m) << c.name;
      if (!m) {
        EXPECT_EQ(m.error(), c.error) << c.name;
      }
    }
  }
}

TEST(ParseFfmpegOutput, AStreamWithAlphaNamesTheDecoderThatReadsIt) {
  // FFmpeg's own VP8 and VP9 decoders drop the alpha channel of a WebM; libvpx's read it.
  auto webm = [](const std::string& codec, const std::string& alpha_mode) {
    // The output section also says alpha_mode 1, yet the h264 case built from this log expects no
    // decoder.
    return "  Duration: 00:00:02.00, start: 0.000000, bitrate: 53 kb/s\n"
           "  Stream #0:0: Video: " +
           codec +
           ", yuv420p(tv, progressive), 320x240, SAR 1:1 DAR 4:3, 25 fps, 25 tbr, 1k tbn\n"
           "    Metadata:\n"
           "      alpha_mode      : " +
           alpha_mode +
           "\n"
           "      ENCODER         : Lavc59.37.100 libvpx-vp9\n"
           "Stream mapping:\n"
           "Output #0, null, to 'pipe:':\n"
           "  Stream #0:0: Video: wrapped_avframe, yuv420p(tv, progressive), 320x240 [SAR 1:1 DAR 4:3], 25 fps\n"
           "    Metadata:\n"
           "      alpha_mode      : 1\n";
  };
  // The alpha tag sits under stream #0:1, while the first stream, #0:0, is the one that counts.
  const std::string second_stream =
      "Duration: 00:00:01.00\n  Stream #0:0: Video: vp9, 64x48, 5 fps\n  Stream #0:1: Video: vp9, 64x48, 5 fps\n"
      "    Metadata:\n      alpha_mode      : 1\n";
  // Expected decoders: libvpx-vp9 for VP9 and libvpx for VP8 with alpha_mode 1. The name is empty
  // for alpha_mode 0, for another codec, for alpha marked only on a second stream, and for a log
  // with no alpha_mode at all.
  const std::pair<std::string, std::string> cases[] = {
      {webm("vp9 (Profile 0)", "1"), "libvpx-vp9"},
      {webm("vp8", "1"), "libvpx"},
      {webm("vp9 (Profile 0)", "0"), ""},
      {webm("h264 (High)", "1"), ""},  // only libvpx's decoders read this alpha
      {second_stream, ""},
      {kProbeOutput, ""},
  };
  for (const auto& [text, decoder] : cases) {
    auto m = parse_ffmpeg_output(text);
    ASSERT_TRUE(m) << m.error();
    // The whole log is printed on a failure, since these cases have no names.
    EXPECT_EQ(m->alpha_decoder, decoder) << text;
  }
  // The record's JSON and diagnostic forms keep their four values.
  auto m = parse_ffmpeg_output(webm("vp9", "1"));
  ASSERT_TRUE(m);
  // alpha_decoder is set for this record but appears in neither form; a whole-number 25 is written
  // as 25.0.
  EXPECT_EQ(serialize_video_metadata(*m), R"({"fps":25.0,"width":320,"height":240,"duration":2.0})");
  EXPECT_EQ(diagnostic_text(*m), "VideoMetadata { fps: 25.0, width: 320, height: 240, duration: 2.0 }");
}

TEST(ParseFfmpegOutput, FailureIsLoggedAsAnError) {
  testing::LogCapture capture;
  // Empty input fails, and the error record carries the same text that the result returns.
  auto m = parse_ffmpeg_output("");
  ASSERT_FALSE(m);
  EXPECT_TRUE(capture.contains(log::video_info, log::Level::error, "Metadata extraction failed: " + m.error()));
}

TEST(VideoMetadata, JsonAndDiagnosticForms) {
  EXPECT_EQ(serialize_video_metadata({29.97f, 1920, 1080, 83.45}),
            R"({"fps":29.97,"width":1920,"height":1080,"duration":83.45})");
  EXPECT_EQ(serialize_video_metadata({30.0f, 1, 2, 10.0}), R"({"fps":30.0,"width":1,"height":2,"duration":10.0})");
  // An infinite frame rate is written as null, since JSON has no infinity, and a duration of 1e16
  // is written as 1e16.
  EXPECT_EQ(serialize_video_metadata({INFINITY, 1, 2, 1e16}), R"({"fps":null,"width":1,"height":2,"duration":1e16})");
  EXPECT_EQ(diagnostic_text(VideoMetadata{29.97f, 1920, 1080, 83.45}),
            "VideoMetadata { fps: 29.97, width: 1920, height: 1080, duration: 83.45 }");
  // Whole numbers keep one decimal place, as in 25.0; 29.97, though stored as a float, still
  // prints as 29.97.
  EXPECT_EQ(diagnostic_text(VideoMetadata{25.0f, 1920, 1080, 12.5}),
            "VideoMetadata { fps: 25.0, width: 1920, height: 1080, duration: 12.5 }");
}

}  // namespace
}  // namespace vornak
