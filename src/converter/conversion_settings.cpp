#include "converter/conversion_settings.hpp"

#include <array>

#include "common/text_forms.hpp"

namespace vornak {

using json::Field;
using json::Source;
using json::Value;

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
  return read_fps_value(*doc, Source{text});
}

namespace {

using CS = ConversionSettings;

const std::array<Field<CS>, 25>& conversion_fields() {
  static const std::array<Field<CS>, 25> fields = {
      json::required_field("fps", &CS::fps, read_fps_value),
      json::u32_field("width", &CS::width),
      json::u32_field("height", &CS::height),
      json::bool_field("resize_enabled", &CS::resize_enabled),
      json::string_field("resize_dimension", &CS::resize_dimension),
      json::string_field("format", &CS::format),
      json::f64_field("start_time", &CS::start_time),
      json::f64_field("end_time", &CS::end_time),
      json::f64_field("video_duration", &CS::video_duration),
      json::u32_field("max_colors", &CS::max_colors),
      json::bool_field("use_better_colors", &CS::use_better_colors),
      json::bool_field("inf_loop", &CS::inf_loop),
      json::bool_field("matte_alpha", &CS::matte_alpha),
      json::string_field("matte_alpha_color", &CS::matte_alpha_color),
      json::string_field("compression", &CS::compression),
      json::u32_field("webp_quality", &CS::webp_quality),
      json::bool_field("webp_lossless", &CS::webp_lossless),
      json::bool_field("webp_inf_loop", &CS::webp_inf_loop),
      json::u32_field("webp_loop_count", &CS::webp_loop_count),
      json::u32_field("webm_bitrate", &CS::webm_bitrate),
      json::u32_field("webm_max_bitrate", &CS::webm_max_bitrate),
      json::bool_field("webm_bitrate_auto", &CS::webm_bitrate_auto),
      json::u32_field("mp4_bitrate", &CS::mp4_bitrate),
      json::u32_field("mp4_max_bitrate", &CS::mp4_max_bitrate),
      json::bool_field("mp4_bitrate_auto", &CS::mp4_bitrate_auto),
  };
  return fields;
}

Result<CS> read_conversion_settings(const Value& v) {
  return json::read_record<CS>(v, Source{}, conversion_fields(), "struct ConversionSettings");
}

}  // namespace

Result<ConversionSettings> conversion_settings_from_command_arg(const Value& value) {
  return read_conversion_settings(value);
}

Result<ConversionSettings> conversion_settings_from_json_object(const Value& object) {
  return read_conversion_settings(object);
}

Result<ConversionSettings> conversion_settings_from_json_array(const Value& array) {
  return read_conversion_settings(array);
}

std::string fps_value_json_text(const FpsValue& value) {
  return value.is_number() ? text::json_number(value.number()) : json::quote(value.original());
}

void fps_value_to_json(std::string& out, const FpsValue& value) { out += fps_value_json_text(value); }
void fps_value_to_json_pretty(std::string& out, const FpsValue& value) { out += fps_value_json_text(value); }

std::string serialize_conversion_result(const ConversionResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("success").boolean(result.success);
  w.key("message").string(result.message);
  w.key("output_path").optional_string(result.output_path);
  w.end_object();
  return w.take();
}

std::string diagnostic_text(const FpsValue& value) {
  return value.is_number() ? "Number(" + diagnostic_text(value.number()) + ")"
                           : "Original(" + diagnostic_text(value.original()) + ")";
}

std::string diagnostic_text(const ConversionSettings& s) {
  return RecordText("ConversionSettings")
      .field("fps", s.fps)
      .field("width", s.width)
      .field("height", s.height)
      .field("resize_enabled", s.resize_enabled)
      .field("resize_dimension", s.resize_dimension)
      .field("format", s.format)
      .field("start_time", s.start_time)
      .field("end_time", s.end_time)
      .field("video_duration", s.video_duration)
      .field("max_colors", s.max_colors)
      .field("use_better_colors", s.use_better_colors)
      .field("inf_loop", s.inf_loop)
      .field("matte_alpha", s.matte_alpha)
      .field("matte_alpha_color", s.matte_alpha_color)
      .field("compression", s.compression)
      .field("webp_quality", s.webp_quality)
      .field("webp_lossless", s.webp_lossless)
      .field("webp_inf_loop", s.webp_inf_loop)
      .field("webp_loop_count", s.webp_loop_count)
      .field("webm_bitrate", s.webm_bitrate)
      .field("webm_max_bitrate", s.webm_max_bitrate)
      .field("webm_bitrate_auto", s.webm_bitrate_auto)
      .field("mp4_bitrate", s.mp4_bitrate)
      .field("mp4_max_bitrate", s.mp4_max_bitrate)
      .field("mp4_bitrate_auto", s.mp4_bitrate_auto)
      .str();
}

std::string diagnostic_text(const ConversionResult& r) {
  return RecordText("ConversionResult")
      .field("success", r.success)
      .field("message", r.message)
      .field("output_path", r.output_path)
      .str();
}

}  // namespace vornak
