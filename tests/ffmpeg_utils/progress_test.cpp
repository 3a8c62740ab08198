/*
 * Checks the FFmpeg progress helpers. parse_progress_line reads one output line into a
 * ProgressInfo, and compute_progress turns frame, fps, time, duration and pass numbers into a
 * percentage. serialize_progress_payload writes the JSON event for a step. The compute cases
 * compare exact float results, which pins both the arithmetic and the 0 to 80 band that conversion
 * passes fill.
 */
#include "ffmpeg_utils/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ffmpeg_utils/runner.hpp"

namespace vornak {
namespace {

using std::nullopt;

struct LineCase {
  std::string line;
  std::optional<ProgressInfo> expected;
};

// Only frame, fps and time or out_time produce a result; other keys give nullopt. Values lose
// surrounding white space and a trailing CR or LF. frame must fit 32-bit unsigned (-1 and
// 4294967296 are refused, +7 is read as 7) and fps must be numeric, while time is kept as text
// even when it is empty or N/A.
TEST(ParseProgressLine, Cases) {
  const LineCase cases[] = {
      {"frame=120", ProgressInfo{120, nullopt, nullopt}},
      {"fps=29.97", ProgressInfo{nullopt, 29.97f, nullopt}},
      {"out_time=00:00:04.120000", ProgressInfo{nullopt, nullopt, "00:00:04.120000"}},
      {"progress=continue", nullopt},
      {"speed=1.5x", nullopt},
      {"bitrate=1048.6kbits/s", nullopt},
      {"out_time_us=4120000", nullopt},
      {"out_time_ms=4120000", nullopt},
      {"dup_frames=0", nullopt},
      {"frame=  120 fps= 30 q=28.0 size=     512kB time=00:00:04.00 bitrate=1048.6kbits/s speed=1.2x",
       ProgressInfo{120, 30.0f, "00:00:04.00"}},
      {"fps=N/A", nullopt},
      {"time=N/A", ProgressInfo{nullopt, nullopt, "N/A"}},
      {"time=", ProgressInfo{nullopt, nullopt, ""}},
      {"time= 00:00:01 x ", ProgressInfo{nullopt, nullopt, "00:00:01 x"}},
      {"frame=5\r", ProgressInfo{5, nullopt, nullopt}},
      {"frame=5\n", ProgressInfo{5, nullopt, nullopt}},
      {"frame=+7", ProgressInfo{7, nullopt, nullopt}},
      {"frame=-1", nullopt},
      {"frame=4294967296", nullopt},
      // Several records in one line: each value from the first occurrence of its key.
      {"frame=  10 fps=5.0 time=00:00:01.00\rframe=  20 fps=6.0 time=00:00:02.00\r",
       ProgressInfo{10, 5.0f, "00:00:01.00"}},
      // Unicode white space separates the values too.
      {"frame=\xE3\x80\x80"
       "42\xC2\xA0"
       "fps=3",
       ProgressInfo{42, 3.0f, nullopt}},
      {"", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_progress_line(c.line), c.expected) << c.line;
}

struct ComputeCase {
  const char* name;
  std::optional<std::uint32_t> frame;
  std::optional<float> fps;
  std::optional<std::string> time;
  std::optional<double> duration;
  std::optional<std::uint32_t> passes, pass;
  std::optional<float> expected;
};

// Pass p of n fills its own share of the 0 to 80 band: it starts at (p-1)·80/n and adds
// fraction·80/n. So 5 of 10 s is 40 in one pass, and 20 or 60 in pass 1 or 2 of two. 2.5 of 10 s
// in pass 2 of 3 is 26.67 + 6.67 = 33.33. Results are capped at 80, and a zero, negative or NaN
// duration gives nothing.
TEST(ComputeProgress, ExactThirtyTwoBitResults) {
  // Seconds come from a three-part time first, else from frames over fps, with 10 s used when
  // there is no duration (120 frames at 30 fps is 4 of 10 s, so 32). Frames without fps count
  // against 1000 whatever the duration, so 500 gives 40. A two-part time is unreadable and falls
  // back to frames.
  const ComputeCase cases[] = {
      {"time, one pass", nullopt, nullopt, "00:00:05.00", 10.0, 1, 1, 40.0f},
      {"pass 1 of 2", nullopt, nullopt, "00:00:05.00", 10.0, 2, 1, 20.0f},
      {"pass 2 of 2", nullopt, nullopt, "00:00:05.00", 10.0, 2, 2, 60.0f},
      {"4.12 of 10 s", nullopt, nullopt, "00:00:04.120000", 10.0, 1, 1, 32.959999084472656f},
      {"capped at the band's end", nullopt, nullopt, "00:01:00.00", 30.0, 1, 1, 80.0f},
      {"duration 0", nullopt, nullopt, "00:00:05.00", 0.0, 1, 1, nullopt},
      {"negative duration", nullopt, nullopt, "00:00:05.00", -3.0, 1, 1, nullopt},
      {"NaN duration", 10u, 5.0f, "00:00:05.00", std::nan(""), 1, 1, nullopt},
      {"no duration: ten seconds count as complete", nullopt, nullopt, "00:00:05", nullopt, 1, 1, 40.0f},
      {"frames and fps", 250u, 25.0f, nullopt, 20.0, 1, 1, 40.0f},
      {"frames and fps, no duration", 120u, 30.0f, nullopt, nullopt, 1, 1, 32.0f},
      {"frames alone count against 1000", 500u, nullopt, nullopt, 20.0, 1, 1, 40.0f},
      {"frame=120, one pass of 10 s", 120u, nullopt, nullopt, 10.0, 1, 1, 9.6f},
      {"fps alone", nullopt, 30.0f, nullopt, 10.0, 1, 1, nullopt},
      {"fps 0", 100u, 0.0f, nullopt, 10.0, 1, 1, nullopt},
      {"unreadable time falls back to frames", 500u, nullopt, "N/A", 20.0, 1, 1, 40.0f},
      {"unreadable time, nothing else", nullopt, nullopt, "N/A", 20.0, 1, 1, nullopt},
      {"two-part time", 500u, nullopt, "00:05", 20.0, 1, 1, 40.0f},
      {"pass 2 of 3", nullopt, nullopt, "00:00:02.50", 10.0, 3, 2, 33.333332f},
      {"pass number 0 wraps to the cap", nullopt, nullopt, "00:00:02.50", 10.0, 2, 0, 80.0f},
      {"passes absent", nullopt, nullopt, "00:00:05.00", 10.0, nullopt, nullopt, 40.0f},
      {"a NaN time counts as complete", nullopt, nullopt, "00:00:nan", 10.0, 1, 1, 80.0f},
      {"frames and fps beyond the duration", 1000u, 10.0f, nullopt, 10.0, 2, 2, 80.0f},
  };
  for (const auto& c : cases) {
    auto got = compute_progress(c.frame, c.fps, c.time, c.duration, c.passes, c.pass);
    // Presence is checked first so that the dereference below only runs when both sides hold a
    // value. The exact comparison then needs the exact 32-bit result, such as 32.959999084472656
    // for 4.12 of 10 s.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.name;
      EXPECT_FALSE(std::isnan(*got)) << c.name;
    }
  }
}

// Each second of a 10 s clip is worth 4 points in either pass, so pass 1 covers 0 to 40 and pass 2
// covers 40 to 80. The time string is zero-padded to two digits for the seconds.
TEST(ComputeProgress, TwoPassesFillTheBandInHalves) {
  for (int s = 0; s <= 10; ++s) {
    std::string t = "00:00:" + std::string(s < 10 ? "0" : "") + std::to_string(s) + ".00";
    EXPECT_EQ(compute_progress(nullopt, nullopt, t, 10.0, 2, 1), static_cast<float>(s) * 4.0f) << t;
    EXPECT_EQ(compute_progress(nullopt, nullopt, t, 10.0, 2, 2), 40.0f + static_cast<float>(s) * 4.0f) << t;
  }
}

// Keys come in a fixed order, absent fields and an infinite fps become null, and quotes in the
// step are escaped. Progress keeps a fractional part, as in 0.0 and 80.0, and 32.959999 rounds to
// 32.96.
TEST(ProgressPayload, JsonForm) {
  EXPECT_EQ(serialize_progress_payload({"Creating WebM", nullopt, nullopt, nullopt, 0.0f}),
            R"({"step":"Creating WebM","frame":null,"fps":null,"time":null,"progress":0.0})");
  EXPECT_EQ(serialize_progress_payload({"Creating GIF", 120, 29.97f, "00:00:04.120000", 32.959999084472656f}),
            R"({"step":"Creating GIF","frame":120,"fps":29.97,"time":"00:00:04.120000","progress":32.96})");
  EXPECT_EQ(serialize_progress_payload({"Compressing GIF (\"x\")", nullopt, INFINITY, nullopt, 80.0f}),
            R"J({"step":"Compressing GIF (\"x\")","frame":null,"fps":null,"time":null,"progress":80.0})J");
}

}  // namespace
}  // namespace vornak
