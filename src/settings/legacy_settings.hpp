#pragma once
// The older flat shape of the settings file: all 27 keys side by side instead of the nested groups
// of AppSettings. Such files are still read, turned into an AppSettings and written back in the
// current shape; the flat shape itself is never written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "converter/conversion_settings.hpp"
#include "settings/app_settings.hpp"

namespace vornak {

// Fields in declared order (the order of the array form). Each key means what its namesake in the
// current groups means; inf_loop and loop_count are the GIF loop settings, and
// preserve_colors_per_frame has no namesake at all. Only the three optionals may be null or missing.
struct LegacyAppSettings {
  FpsValue fps;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool resize_enabled = false;
  std::string resize_dimension;
  std::string format;
  std::string output_location;
  std::optional<std::string> custom_folder_path;
  std::uint32_t max_colors = 0;
  bool use_better_colors = false;
  bool inf_loop = false;
  std::uint32_t loop_count = 0;
  bool matte_alpha = false;
  std::string matte_alpha_color;
  std::string compression;
  bool preserve_colors_per_frame = false;
  bool open_gif_folder = false;
  bool target_size_enabled = false;
  std::uint32_t target_size_kb = 0;
  std::uint32_t webp_quality = 0;
  bool webp_lossless = false;
  std::uint32_t webm_bitrate = 0;
  std::uint32_t webm_max_bitrate = 0;
  bool webm_bitrate_auto = false;
  std::uint32_t mp4_bitrate = 0;
  std::uint32_t mp4_max_bitrate = 0;
  bool mp4_bitrate_auto = false;

  bool operator==(const LegacyAppSettings&) const = default;
};

// The whole text of a settings file read as the flat shape, by the same rules as parse_app_settings
// (object or array of 27 elements, "struct LegacyAppSettings" in type errors).
Result<LegacyAppSettings> parse_legacy_app_settings(std::string_view text);

// The same record in the current shape. Values move over unchanged; preserve_colors_per_frame goes
// nowhere, and the WebP group, which the flat shape lacks, gets its default loop settings.
AppSettings migrate_legacy_settings(LegacyAppSettings legacy);

}  // namespace vornak
