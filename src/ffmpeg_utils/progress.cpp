/*
 * Turns FFmpeg's progress lines into a percentage of the conversion. parse_progress_line reads a
 * line that opens with a key as a key=value line, then searches the whole line for each key still
 * unfilled, which also covers the statistics line with its several keys. compute_progress prefers
 * elapsed time over frames and measures it against the duration, or else against ten seconds or
 * 1000 frames. It then shares 0 to 80 percent among the passes.
 */
#include "ffmpeg_utils/progress.hpp"

#include <cmath>
#include <vector>

#include "common/text_forms.hpp"

namespace vornak {
namespace {

// The first word after the first occurrence of `key`, up to its second occurrence.
std::optional<std::string_view> search(std::string_view line, std::string_view key) {
  auto first = line.find(key);
  if (first == std::string_view::npos) return std::nullopt;
  auto start = first + key.size();
  auto second = line.find(key, start);
  // A repeated key bounds the searched text; with none, npos as the length takes the rest of the
  // line, so in "frame=120 fps=30" the key "fps=" yields "30".
  auto word = text::first_word(line.substr(start, second == std::string_view::npos ? second : second - start));
  if (word.empty()) return std::nullopt;
  return word;
}

// Minimum as the engine defines it: a not-a-number operand gives the other one.
float min32(float a, float b) { return std::fmin(a, b); }
double min64(double a, double b) { return std::fmin(a, b); }

// Takes exactly three colon-separated numbers as hours, minutes and seconds: "00:01:04.5" gives 60
// + 4.5 = 64.5 seconds, while any other shape or an unparsable part gives nothing.
std::optional<float> elapsed_seconds(const std::string& time) {
  auto parts = text::split(time, ':');
  if (parts.size() != 3) return std::nullopt;
  auto hours = text::parse_f32(parts[0]);
  auto minutes = text::parse_f32(parts[1]);
  auto seconds = text::parse_f32(parts[2]);
  if (!hours || !minutes || !seconds) return std::nullopt;
  float from_minutes = *minutes * 60.0f;
  float from_hours = *hours * 3600.0f;
  float whole = from_minutes + from_hours;
  return whole + *seconds;
}

}  // namespace

std::optional<ProgressInfo> parse_progress_line(std::string_view line) {
  ProgressInfo info;
  bool frame_done = false, fps_done = false, time_done = false;
  if (line.starts_with("frame=")) {
    info.frame = text::parse_u32(text::trim_white_space(line.substr(6)));
    frame_done = info.frame.has_value();
  } else if (line.starts_with("fps=")) {
    info.fps = text::parse_f32(text::trim_white_space(line.substr(4)));
    fps_done = info.fps.has_value();
  } else if (line.starts_with("time=")) {
    info.time = std::string(text::trim_white_space(line.substr(5)));
    time_done = true;
  }
  if (!frame_done) {
    if (auto word = search(line, "frame=")) info.frame = text::parse_u32(*word);
  }
  if (!fps_done) {
    if (auto word = search(line, "fps=")) info.fps = text::parse_f32(*word);
  }
  if (!time_done) {
    // The key=value line "out_time=00:00:04.120000" does not start with "time=", so its time is
    // found here, inside "out_time=".
    if (auto word = search(line, "time=")) info.time = std::string(*word);
  }
  if (!info.frame && !info.fps && !info.time) return std::nullopt;
  return info;
}

std::optional<float> compute_progress(std::optional<std::uint32_t> frame, std::optional<float> fps,
                                      const std::optional<std::string>& time, std::optional<double> duration,
                                      std::optional<std::uint32_t> passes, std::optional<std::uint32_t> pass) {
  std::optional<float> elapsed = time ? elapsed_seconds(*time) : std::nullopt;
  float base = 0.0f;
  if (elapsed) {
    if (duration) {
      // A duration of zero, a negative one or NaN gives no percentage rather than a division by
      // it; 4 s elapsed of 8 s gives a base of 50.
      if (!(*duration > 0.0)) return std::nullopt;
      base = static_cast<float>(min64(static_cast<double>(*elapsed) / *duration * 100.0, 100.0));
    } else {
      // Without a duration, ten seconds count as complete: 4 s gives 40.
      base = min32(*elapsed / 10.0f, 1.0f) * 100.0f;
    }
  } else if (frame && fps && duration) {
    if (!(*fps > 0.0f) || !(*duration > 0.0)) return std::nullopt;
    base =
        static_cast<float>(min64(static_cast<double>(*frame) / static_cast<double>(*fps) / *duration * 100.0, 100.0));
  } else if (frame && fps) {
    if (!(*fps > 0.0f)) return std::nullopt;
    base = min32((static_cast<float>(*frame) / *fps) / 10.0f, 1.0f) * 100.0f;
  } else if (frame) {
    base = min32(static_cast<float>(*frame) / 1000.0f, 1.0f) * 100.0f;
  } else {
    return std::nullopt;
  }

  // With two passes each pass takes 40 percent, so pass 2 at a base of 50 gives 40 + 20 = 60.
  if (passes && pass && *passes > 1) {
    float share = 80.0f / static_cast<float>(*passes);
    std::uint32_t before = *pass - 1u;  // a pass number of 0 wraps around and ends at the cap
    float done = static_cast<float>(before) * share;
    float current = (share * base) / 100.0f;
    return min32(current + done, 80.0f);
  }
  // One pass, or no pass count, scales the base into 0 to 80: a base of 50 gives 40.
  return min32(base * 0.8f, 80.0f);
}

}  // namespace vornak
