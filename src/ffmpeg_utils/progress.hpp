#pragma once
// Reading FFmpeg's progress lines and turning them into a percentage of the whole conversion.
// FFmpeg reports progress as key=value lines ("-progress pipe:2": frame=120, fps=29.97,
// out_time=00:00:04.120000) and as its periodic statistics line
// (frame=  120 fps= 30 q=28.0 size=  512kB time=00:00:04.00 bitrate=... speed=...).
// FFmpeg's passes together fill 0 to 80 percent; 90 and 100 belong to the lossy GIF pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornak {

struct ProgressInfo {
  std::optional<std::uint32_t> frame;
  std::optional<float> fps;
  std::optional<std::string> time;

  bool operator==(const ProgressInfo&) const = default;
};

// The frame count, rate and elapsed time of one line, or nothing when the line holds none of them.
std::optional<ProgressInfo> parse_progress_line(std::string_view line);

// The percentage for one progress line; nothing when it cannot be computed.
std::optional<float> compute_progress(std::optional<std::uint32_t> frame, std::optional<float> fps,
                                      const std::optional<std::string>& time, std::optional<double> duration,
                                      std::optional<std::uint32_t> passes, std::optional<std::uint32_t> pass);

}  // namespace vornak
