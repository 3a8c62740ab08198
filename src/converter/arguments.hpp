#pragma once
// The FFmpeg argument lists of the conversions. Every conversion command line begins with the trim
// arguments and ends with "-progress", "pipe:2", "-y" and the output path.

#include <cstdint>
#include <string>
#include <vector>

#include "common/path_rules.hpp"
#include "common/result.hpp"
#include "converter/conversion_settings.hpp"
#include "converter/trim_scale.hpp"
#include "video_info/video_info.hpp"

namespace vornak {

// The three single-pass formats.
enum class VideoFormat { webm, webp, mp4 };

// What sets the three single-pass commands apart.
struct FormatProfile {
  const char* word;  // in the log line: "Converting {input} to WebM with settings: ..."
  ScaleMode scale_mode;
  const char* step;     // "Creating WebM"
  const char* message;  // "WebM conversion completed successfully!"
};
const FormatProfile& format_profile(VideoFormat format);

std::vector<std::string> build_conversion_args(VideoFormat format, const std::string& input, const std::string& output,
                                               const ConversionSettings& settings, const VideoMetadata& source);

// ---- GIF frame rate ----

// The highest rate a GIF is made at. A GIF counts its frame delays in hundredths of a second, and
// browsers and most viewers play a delay below 2 as about 10: at a higher rate FFmpeg writes delays
// of 1 and the GIF plays several times too slowly.
inline constexpr float max_gif_fps = 50;

// The frame rate setting a GIF is made with (both paths): `fps` as it is, unless the rate it stands
// for (the number, or for a text the source's probed rate) is above max_gif_fps; then that rate.
FpsValue gif_frame_rate(const FpsValue& fps, float source_fps);

// ---- GIF, palette path ----

// "{folder}/{stem}_palette.png" beside the output; fails with "Invalid output path" when the output
// has no folder part (it is empty, or only a root or a drive).
Result<std::string> palette_path_for(const std::string& output, PathStyle style = host_path_style());
std::vector<std::string> build_palette_pass_args(const std::string& input, const std::string& palette,
                                                 const ConversionSettings& settings, const VideoMetadata& source);
std::vector<std::string> build_gif_pass_args(const std::string& input, const std::string& palette,
                                             const std::string& output, const ConversionSettings& settings,
                                             const VideoMetadata& source);

// ---- GIF, alpha-matte path ----

struct MatteValues {
  std::uint32_t width;
  std::uint32_t height;
  std::string colour;  // six characters, written after "0x"
  std::string rate;
  double length;
  std::uint32_t frames;
};
MatteValues compute_matte_values(const ConversionSettings& settings, const VideoMetadata& source);
std::vector<std::string> build_matte_args(const std::string& input, const std::string& output,
                                          const ConversionSettings& settings, const VideoMetadata& source);

}  // namespace vornak
