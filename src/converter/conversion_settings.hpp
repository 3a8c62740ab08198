#pragma once
// The values that cross between the page and the conversion commands: the per-file settings
// record, the frame-rate value and the result of a successful conversion.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/diagnostic.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace vornak {

// A frame rate: a number of frames per second, or a text meaning "keep the source's rate"
// (the settings store "original", but any text has this meaning).
class FpsValue {
 public:
  FpsValue() : value_(std::string("original")) {}
  static FpsValue number(float fps) { return FpsValue(fps); }
  static FpsValue original(std::string text) { return FpsValue(std::move(text)); }

  bool is_number() const { return value_.index() == 0; }
  float number() const { return std::get<0>(value_); }
  const std::string& original() const { return std::get<1>(value_); }

  bool operator==(const FpsValue&) const = default;

 private:
  explicit FpsValue(float f) : value_(f) {}
  explicit FpsValue(std::string s) : value_(std::move(s)) {}
  std::variant<float, std::string> value_;
};

// The settings the page sends with every conversion command; only `fps` and `format` are required.
struct ConversionSettings {
  FpsValue fps;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<bool> resize_enabled;
  std::optional<std::string> resize_dimension;
  std::string format;
  std::optional<double> start_time;
  std::optional<double> end_time;
  std::optional<double> video_duration;
  std::optional<std::uint32_t> max_colors;
  std::optional<bool> use_better_colors;
  std::optional<bool> inf_loop;
  std::optional<bool> matte_alpha;
  std::optional<std::string> matte_alpha_color;
  std::optional<std::string> compression;
  std::optional<std::uint32_t> webp_quality;
  std::optional<bool> webp_lossless;
  std::optional<bool> webp_inf_loop;
  std::optional<std::uint32_t> webp_loop_count;
  std::optional<std::uint32_t> webm_bitrate;
  std::optional<std::uint32_t> webm_max_bitrate;
  std::optional<bool> webm_bitrate_auto;
  std::optional<std::uint32_t> mp4_bitrate;
  std::optional<std::uint32_t> mp4_max_bitrate;
  std::optional<bool> mp4_bitrate_auto;

  bool operator==(const ConversionSettings&) const = default;
};

// The value of a successful conversion command.
struct ConversionResult {
  bool success = true;
  std::string message;
  std::optional<std::string> output_path;

  bool operator==(const ConversionResult&) const = default;
};

// ---- Reading ----

// An object gives the record from its keys, an array from one element per field in declared
// order; anything else is refused.
Result<ConversionSettings> conversion_settings_from_command_arg(const json::Value& value);

// A JSON number gives Number (nearest 32-bit float, infinity beyond its range), a string gives
// Original; anything else fails with "data did not match any variant of untagged enum FpsValue".
Result<FpsValue> fps_value_from_json(const json::Value& value);
Result<FpsValue> fps_value_from_json_text(std::string_view text);
// The same, reporting through a reader's source (document errors carry a position).
Result<FpsValue> read_fps_value(const json::Value& value, const json::Source& src);

// ---- Writing ----

// Append the value as one JSON scalar: a string, the 32-bit number text, or null when not finite.
void fps_value_to_json(std::string& out, const FpsValue& value);
void fps_value_to_json_pretty(std::string& out, const FpsValue& value);
std::string fps_value_json_text(const FpsValue& value);

// {"success":true,"message":"...","output_path":"..."}
std::string serialize_conversion_result(const ConversionResult& result);

// ---- Diagnostic text ----

std::string diagnostic_text(const FpsValue& value);
std::string diagnostic_text(const ConversionSettings& settings);
std::string diagnostic_text(const ConversionResult& result);

}  // namespace vornak

template <>
struct vornak::json::Codec<vornak::FpsValue> {
  static Result<FpsValue> read(const Value& v, const Source& src) { return read_fps_value(v, src); }
  static void write(Writer& w, const FpsValue& fps) { w.raw(fps_value_json_text(fps)); }
};
