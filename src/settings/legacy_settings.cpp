/*
 * Reads a settings file in the older flat shape and moves its values into the nested groups of
 * AppSettings. parse_legacy_app_settings parses the text and binds it to LegacyAppSettings through
 * the 27-entry table from legacy_fields. migrate_legacy_settings then copies or moves each member
 * into the global, GIF, WebP, WebM and MP4 groups, so a caller parses first and migrates the
 * result.
 */
#include "settings/legacy_settings.hpp"

#include <array>
#include <utility>

namespace vornak {

using json::Field;
using json::Source;

namespace {

using L = LegacyAppSettings;

// Built once on first use as a function-local static and shared by every parse. Keep the entries
// in the struct's declaration order, which the header gives as the element order of the array
// form; the array size must match the entry count.
const std::array<Field<L>, 27>& legacy_fields() {
  static const std::array<Field<L>, 27> fields = {
      json::field("fps", &L::fps),
      json::field("width", &L::width),
      json::field("height", &L::height),
      json::field("resize_enabled", &L::resize_enabled),
      json::field("resize_dimension", &L::resize_dimension),
      json::field("format", &L::format),
      json::field("output_location", &L::output_location),
      json::field("custom_folder_path", &L::custom_folder_path),
      json::field("max_colors", &L::max_colors),
      json::field("use_better_colors", &L::use_better_colors),
      json::field("inf_loop", &L::inf_loop),
      json::field("loop_count", &L::loop_count),
      json::field("matte_alpha", &L::matte_alpha),
      json::field("matte_alpha_color", &L::matte_alpha_color),
      json::field("compression", &L::compression),
      json::field("preserve_colors_per_frame", &L::preserve_colors_per_frame),
      json::field("open_gif_folder", &L::open_gif_folder),
      json::field("target_size_enabled", &L::target_size_enabled),
      json::field("target_size_kb", &L::target_size_kb),
      json::field("webp_quality", &L::webp_quality),
      json::field("webp_lossless", &L::webp_lossless),
      json::field("webm_bitrate", &L::webm_bitrate),
      json::field("webm_max_bitrate", &L::webm_max_bitrate),
      json::field("webm_bitrate_auto", &L::webm_bitrate_auto),
      json::field("mp4_bitrate", &L::mp4_bitrate),
      json::field("mp4_max_bitrate", &L::mp4_max_bitrate),
      json::field("mp4_bitrate_auto", &L::mp4_bitrate_auto),
  };
  return fields;
}

}  // namespace

Result<LegacyAppSettings> parse_legacy_app_settings(std::string_view text) {
  // A member of an unknown key is skipped however deeply it nests.
  auto doc = json::parse_document(text, json::DeepValues::skip);
  // A parse error is passed on unchanged; load_settings tries this parser only after
  // parse_app_settings failed and falls back to defaults when this fails too.
  if (!doc) return std::move(doc).take_error();
  // The quoted name is the type name that type errors report.
  return json::read_record<L>(*doc, Source{text}, legacy_fields(), "struct LegacyAppSettings");
}

// Taken by value so that strings and the FpsValue can be moved out instead of copied; plain
// numbers and flags are copied.
AppSettings migrate_legacy_settings(LegacyAppSettings legacy) {
  AppSettings s;
  GlobalSettings& g = s.global;
  g.fps = std::move(legacy.fps);
  g.width = legacy.width;
  g.height = legacy.height;
  g.resize_enabled = legacy.resize_enabled;
  g.resize_dimension = std::move(legacy.resize_dimension);
  g.format = std::move(legacy.format);
  g.output_location = std::move(legacy.output_location);
  g.custom_folder_path = std::move(legacy.custom_folder_path);

  GifSettings& gif = s.formats.gif;
  gif.max_colors = legacy.max_colors;
  gif.use_better_colors = legacy.use_better_colors;  // preserve_colors_per_frame is not consulted
  gif.inf_loop = legacy.inf_loop;
  gif.loop_count = legacy.loop_count;
  gif.matte_alpha = legacy.matte_alpha;
  gif.matte_alpha_color = std::move(legacy.matte_alpha_color);
  gif.compression = std::move(legacy.compression);
  gif.open_gif_folder = legacy.open_gif_folder;
  gif.target_size_enabled = legacy.target_size_enabled;
  gif.target_size_kb = legacy.target_size_kb;

  WebpSettings& webp = s.formats.webp;
  webp.webp_quality = legacy.webp_quality;
  webp.webp_lossless = legacy.webp_lossless;
  // The flat shape has no WebP loop settings: the WebP animation loops forever.
  webp.inf_loop = true;
  webp.loop_count = 0;

  // The brace lists fill the WebM and MP4 groups by position, so they depend on the member order
  // of WebmSettings and Mp4Settings (bitrate, maximum, automatic).
  s.formats.webm = WebmSettings{legacy.webm_bitrate, legacy.webm_max_bitrate, legacy.webm_bitrate_auto};
  s.formats.mp4 = Mp4Settings{legacy.mp4_bitrate, legacy.mp4_max_bitrate, legacy.mp4_bitrate_auto};
  return s;
}

}  // namespace vornak
