#pragma once
// The video probe: runs FFmpeg over the input with its null output and reads the frame rate,
// picture size and duration from what FFmpeg prints on standard error.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace vornak {

struct VideoMetadata {
  float fps = 0;
  std::uint32_t width = 0;  // as shown: the sides swapped for a display rotation of a quarter turn
  std::uint32_t height = 0;
  double duration = 0;
  // Not part of the JSON and diagnostic forms, for the conversions' arguments: the decoder that
  // reads the first video stream's alpha channel ("libvpx-vp9" or "libvpx" for a WebM with
  // alpha_mode 1, whose alpha FFmpeg's own decoders drop); empty when FFmpeg's own decoder reads
  // all of the stream.
  std::string alpha_decoder = {};

  bool operator==(const VideoMetadata&) const = default;
};

// Probes the input: "-i", the path, "-f", "null", "-". FFmpeg's exit code is not looked at.
Task<Result<VideoMetadata>> get_video_metadata(const AppHandle& app, std::string input_path);

// Reads the first video stream's size and rate and the input's duration from FFmpeg's output. A
// file that stores no duration ("Duration: N/A") has the length its decode reached: the time of
// the last statistics record.
Result<VideoMetadata> parse_ffmpeg_output(std::string_view output);

// {"fps":29.97,"width":1920,"height":1080,"duration":83.45}
std::string serialize_video_metadata(const VideoMetadata& metadata);

std::string diagnostic_text(const VideoMetadata& metadata);

}  // namespace vornak
