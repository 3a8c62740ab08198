#pragma once
// The trim arguments every FFmpeg conversion command line begins with, and the optional scale filter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/conversion_settings.hpp"

namespace vornak {

// "-ss" start, then "-t" (end - start) when an end is given too; empty without a start.
std::vector<std::string> build_trim_args(const ConversionSettings& settings);

// How the scale filter is written for each kind of output.
enum class ScaleMode : std::uint8_t {
  web = 0,   // WebM and WebP: the free side "-1", fitted inside the box
  gif = 1,   // the GIF palette path: the free side "-1", Lanczos
  h264 = 2,  // MP4 (and any other value): both sides even, the free side "-2"
};

std::optional<std::string> build_scale_filter(const ConversionSettings& settings, ScaleMode mode);

}  // namespace vornak
