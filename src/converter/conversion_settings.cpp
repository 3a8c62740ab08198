/*
 * Reads, writes and describes ConversionSettings, ConversionResult and FpsValue in JSON. One field
 * table per record maps JSON names to members and is shared by the reader, the serializer and the
 * diagnostic writer, so an entry added there shows up in all three. FpsValue is read untagged: any
 * JSON number becomes a 32-bit float number, and a string is kept as its original text.
 */
#include "converter/conversion_settings.hpp"

#include <array>

#include "common/text_forms.hpp"

namespace vornak {

using json::Field;
using json::Source;
using json::Value;

// Large integers round on conversion: 16777217 becomes 16777216. Floats beyond the 32-bit range
// become infinity. Booleans, null, arrays and objects fail.
Result<FpsValue> read_fps_value(const Value& v, const Source& src) {
  switch (v.kind()) {
    case Value::Kind::unsigned_integer: return FpsValue::number(static_cast<float>(v.as_unsigned()));
    case Value::Kind::negative_integer: return FpsValue::number(static_cast<float>(v.as_negative()));
    case Value::Kind::floating: return FpsValue::number(text::narrow_to_f32(v.as_float()));
    case Value::Kind::string: return FpsValue::original(v.as_string());
    default: return src.fail("data did not match any variant of untagged enum FpsValue", v);
  }
}

Result<FpsValue> fps_value_from_json(const Value& value) { return read_fps_value(value, Source{}); }

Result<FpsValue> fps_value_from_json_text(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return std::move(doc).take_error();
  // Unlike fps_value_from_json, the Source here carries the parsed text.
  return read_fps_value(*doc, Source{text});
}

namespace {

using CS = ConversionSettings;
using CR = ConversionResult;

// The array size has to be kept equal to the number of entries when a member is added.
const std::array<Field<CS>, 25>& conversion_fields() {
  static const std::array<Field<CS>, 25> fields = {
      json::field("fps", &CS::fps),
      json::field("width", &CS::width),
      json::field("height", &CS::height),
      json::field("resize_enabled", &CS::resize_enabled),
      json::field("resize_dimension", &CS::resize_dimension),
      json::field("format", &CS::format),
      json::field("start_time", &CS::start_time),
      json::field("end_time", &CS::end_time),
      json::field("video_duration", &CS::video_duration),
      json::field("max_colors", &CS::max_colors),
      json::field("use_better_colors", &CS::use_better_colors),
      json::field("inf_loop", &CS::inf_loop),
      json::field("matte_alpha", &CS::matte_alpha),
      json::field("matte_alpha_color", &CS::matte_alpha_color),
      json::field("compression", &CS::compression),
      json::field("webp_quality", &CS::webp_quality),
      json::field("webp_lossless", &CS::webp_lossless),
      json::field("webp_inf_loop", &CS::webp_inf_loop),
      json::field("webp_loop_count", &CS::webp_loop_count),
      json::field("webm_bitrate", &CS::webm_bitrate),
      json::field("webm_max_bitrate", &CS::webm_max_bitrate),
      json::field("webm_bitrate_auto", &CS::webm_bitrate_auto),
      json::field("mp4_bitrate", &CS::mp4_bitrate),
      json::field("mp4_max_bitrate", &CS::mp4_max_bitrate),
      json::field("mp4_bitrate_auto", &CS::mp4_bitrate_auto),
  };
  return fields;
}

const std::array<Field<CR>, 3>& result_fields() {
  static const std::array<Field<CR>, 3> fields = {
      json::field("success", &CR::success),
      json::field("message", &CR::message),
      json::field("output_path", &CR::output_path),
  };
  return fields;
}

}  // namespace

Result<ConversionSettings> conversion_settings_from_command_arg(const Value& value) {
  return json::read_record<CS>(value, Source{}, conversion_fields(), "struct ConversionSettings");
}

std::string fps_value_json_text(const FpsValue& value) {
  // Numbers use the JSON form of a 32-bit float, so 30 gives "30.0" and a non-finite value gives
  // "null". Texts are quoted.
  return value.is_number() ? text::json_number(value.number()) : json::quote(value.original());
}

void fps_value_to_json(std::string& out, const FpsValue& value) { out += fps_value_json_text(value); }
// A single scalar has no layout, so the pretty form matches the compact one.
void fps_value_to_json_pretty(std::string& out, const FpsValue& value) { out += fps_value_json_text(value); }

std::string serialize_conversion_result(const ConversionResult& result) {
  return json::record_text(result, result_fields());
}

std::string diagnostic_text(const FpsValue& value) {
  // The inner diagnostic text is wrapped in Number(...) or Original(...).
  return value.is_number() ? "Number(" + diagnostic_text(value.number()) + ")"
                           : "Original(" + diagnostic_text(value.original()) + ")";
}

std::string diagnostic_text(const ConversionSettings& settings) {
  return json::record_diagnostic("ConversionSettings", settings, conversion_fields());
}

std::string diagnostic_text(const ConversionResult& result) {
  return json::record_diagnostic("ConversionResult", result, result_fields());
}

}  // namespace vornak
