#pragma once
// The user's settings as one record, AppSettings: a group for every output format (GlobalSettings)
// and one group per format (GifSettings, WebpSettings, WebmSettings, Mp4Settings in FormatSettings).
// The native side keeps them for the page and does not act on them; the page builds a
// ConversionSettings record from them for each conversion.
//
// Fields are declared in the order in which they are written and in which the array form of a
// record lists them; every JSON key is the field name. Nothing checks contents beyond the JSON type.
//
// Readers exist in two modes (see common/json.hpp): a parsed page argument (members in ascending
// key order, each key once) and the settings file's text (members in written order, a repeated known
// key refused). Writers give a compact form (the value of load_settings) and a pretty form (the file).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "converter/conversion_settings.hpp"

namespace vornak {

// A default-constructed group holds the defaults of a fresh installation.

struct GlobalSettings {
  FpsValue fps = FpsValue::original("original");  // "original" keeps each source's own rate
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool resize_enabled = false;
  std::string resize_dimension = "width";   // "width" or "height"
  std::string format = "gif";               // the tab the page shows: "gif", "webp", "webm", "mp4"
  std::string output_location = "project";  // "project" or "custom"
  std::optional<std::string> custom_folder_path;

  bool operator==(const GlobalSettings&) const = default;
};

struct GifSettings {
  std::uint32_t max_colors = 256;
  bool use_better_colors = false;  // a palette of its own for every frame
  bool inf_loop = true;
  std::uint32_t loop_count = 0;
  bool matte_alpha = false;
  std::string matte_alpha_color = "#ffffff";
  std::string compression = "none";  // "none", "low", "medium", "high"
  bool open_gif_folder = true;       // the page applies it after a batch of any format
  bool target_size_enabled = false;  // kept and written back; nothing reads it
  std::uint32_t target_size_kb = 1000;

  bool operator==(const GifSettings&) const = default;
};

struct WebpSettings {
  std::uint32_t webp_quality = 80;
  bool webp_lossless = false;
  bool inf_loop = true;          // carried as webp_inf_loop
  std::uint32_t loop_count = 0;  // carried as webp_loop_count

  bool operator==(const WebpSettings&) const = default;
};

struct WebmSettings {
  std::uint32_t webm_bitrate = 1000;  // kilobits per second
  std::uint32_t webm_max_bitrate = 2000;
  bool webm_bitrate_auto = true;

  bool operator==(const WebmSettings&) const = default;
};

struct Mp4Settings {
  std::uint32_t mp4_bitrate = 2000;  // kilobits per second
  std::uint32_t mp4_max_bitrate = 4000;
  bool mp4_bitrate_auto = true;

  bool operator==(const Mp4Settings&) const = default;
};

struct FormatSettings {
  GifSettings gif;
  WebpSettings webp;
  WebmSettings webm;
  Mp4Settings mp4;

  bool operator==(const FormatSettings&) const = default;
};

// The root of the settings file.
struct AppSettings {
  GlobalSettings global;
  FormatSettings formats;

  bool operator==(const AppSettings&) const = default;
};

// A fresh record with the defaults; nothing is shared between calls.
AppSettings default_app_settings();

// ---- Reading parsed JSON values ----
//
// Each reader takes an object (exact keys, unknown keys skipped with their values, missing required
// keys reported after every member, first in declared order) or an array (one element per field in
// declared order, null for an absent optional); any other value fails with "invalid type: {found},
// expected struct {Name}".

Result<AppSettings> app_settings_from_json_object(const json::Value& value);

// The same readers, reporting through a reader's source (a document's errors carry a position).
Result<AppSettings> read_app_settings(const json::Value& value, const json::Source& src);
Result<GlobalSettings> read_global_settings(const json::Value& value, const json::Source& src);
Result<FormatSettings> read_format_settings(const json::Value& value, const json::Source& src);
Result<GifSettings> read_gif_settings(const json::Value& value, const json::Source& src);
Result<WebpSettings> read_webp_settings(const json::Value& value, const json::Source& src);
Result<WebmSettings> read_webm_settings(const json::Value& value, const json::Source& src);
Result<Mp4Settings> read_mp4_settings(const json::Value& value, const json::Source& src);

// The whole text of a settings file: one AppSettings with only white space around it. A byte-order
// mark, malformed JSON, a repeated known key, surplus array elements or anything after the record
// fail; failure texts end with " at line L column C".
Result<AppSettings> parse_app_settings(std::string_view text);

// ---- Writing ----
//
// Every key in declared order, absent values as null, `fps` as its JSON scalar. The compact form has
// no white space; the pretty form indents by two spaces and ends with "}" and no newline. Writing
// cannot fail, and what is written reads back as an equal record while `fps` is a text or finite.

std::string app_settings_to_json(const AppSettings& settings);
std::string app_settings_to_json_pretty(const AppSettings& settings);
std::string global_settings_to_json(const GlobalSettings& settings);
std::string global_settings_to_json_pretty(const GlobalSettings& settings);
std::string format_settings_to_json(const FormatSettings& settings);
std::string format_settings_to_json_pretty(const FormatSettings& settings);
std::string gif_settings_to_json(const GifSettings& settings);
std::string gif_settings_to_json_pretty(const GifSettings& settings);
std::string webp_settings_to_json(const WebpSettings& settings);
std::string webp_settings_to_json_pretty(const WebpSettings& settings);
std::string webm_settings_to_json(const WebmSettings& settings);
std::string webm_settings_to_json_pretty(const WebmSettings& settings);
std::string mp4_settings_to_json(const Mp4Settings& settings);
std::string mp4_settings_to_json_pretty(const Mp4Settings& settings);

}  // namespace vornak
