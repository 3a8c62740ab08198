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

// Scale filter modes: 0 for WebM and WebP, 1 for the GIF palette path, 2 (and any other) for MP4.
std::optional<std::string> build_scale_filter(const ConversionSettings& settings, std::uint8_t mode);

}  // namespace vornak
