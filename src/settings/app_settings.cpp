#include "settings/app_settings.hpp"

#include <array>

namespace vornak {

using json::Field;
using json::Source;
using json::Value;

AppSettings default_app_settings() { return AppSettings{}; }

// ---- Reading ----

namespace {

const std::array<Field<GlobalSettings>, 8>& global_fields() {
  using G = GlobalSettings;
  static const std::array<Field<G>, 8> fields = {
      json::required_field("fps", &G::fps, read_fps_value),
      json::u32_field("width", &G::width),
      json::u32_field("height", &G::height),
      json::bool_field("resize_enabled", &G::resize_enabled),
      json::string_field("resize_dimension", &G::resize_dimension),
      json::string_field("format", &G::format),
      json::string_field("output_location", &G::output_location),
      json::string_field("custom_folder_path", &G::custom_folder_path),
  };
  return fields;
}

const std::array<Field<GifSettings>, 10>& gif_fields() {
  using G = GifSettings;
  static const std::array<Field<G>, 10> fields = {
      json::u32_field("max_colors", &G::max_colors),
      json::bool_field("use_better_colors", &G::use_better_colors),
      json::bool_field("inf_loop", &G::inf_loop),
      json::u32_field("loop_count", &G::loop_count),
      json::bool_field("matte_alpha", &G::matte_alpha),
      json::string_field("matte_alpha_color", &G::matte_alpha_color),
      json::string_field("compression", &G::compression),
      json::bool_field("open_gif_folder", &G::open_gif_folder),
      json::bool_field("target_size_enabled", &G::target_size_enabled),
      json::u32_field("target_size_kb", &G::target_size_kb),
  };
  return fields;
}

const std::array<Field<WebpSettings>, 4>& webp_fields() {
  using W = WebpSettings;
  // The loop keys are those of the GIF group; webp_inf_loop and webp_loop_count are skipped here.
  static const std::array<Field<W>, 4> fields = {
      json::u32_field("webp_quality", &W::webp_quality),
      json::bool_field("webp_lossless", &W::webp_lossless),
      json::bool_field("inf_loop", &W::inf_loop),
      json::u32_field("loop_count", &W::loop_count),
  };
  return fields;
}

const std::array<Field<WebmSettings>, 3>& webm_fields() {
  using W = WebmSettings;
  static const std::array<Field<W>, 3> fields = {
      json::u32_field("webm_bitrate", &W::webm_bitrate),
      json::u32_field("webm_max_bitrate", &W::webm_max_bitrate),
      json::bool_field("webm_bitrate_auto", &W::webm_bitrate_auto),
  };
  return fields;
}

const std::array<Field<Mp4Settings>, 3>& mp4_fields() {
  using M = Mp4Settings;
  static const std::array<Field<M>, 3> fields = {
      json::u32_field("mp4_bitrate", &M::mp4_bitrate),
      json::u32_field("mp4_max_bitrate", &M::mp4_max_bitrate),
      json::bool_field("mp4_bitrate_auto", &M::mp4_bitrate_auto),
  };
  return fields;
}

const std::array<Field<FormatSettings>, 4>& format_fields() {
  using F = FormatSettings;
  static const std::array<Field<F>, 4> fields = {
      json::required_field("gif", &F::gif, read_gif_settings),
      json::required_field("webp", &F::webp, read_webp_settings),
      json::required_field("webm", &F::webm, read_webm_settings),
      json::required_field("mp4", &F::mp4, read_mp4_settings),
  };
  return fields;
}

const std::array<Field<AppSettings>, 2>& app_fields() {
  using A = AppSettings;
  static const std::array<Field<A>, 2> fields = {
      json::required_field("global", &A::global, read_global_settings),
      json::required_field("formats", &A::formats, read_format_settings),
  };
  return fields;
}

}  // namespace

Result<AppSettings> read_app_settings(const Value& v, const Source& src) {
  return json::read_record<AppSettings>(v, src, app_fields(), "struct AppSettings");
}
Result<GlobalSettings> read_global_settings(const Value& v, const Source& src) {
  return json::read_record<GlobalSettings>(v, src, global_fields(), "struct GlobalSettings");
}
Result<FormatSettings> read_format_settings(const Value& v, const Source& src) {
  return json::read_record<FormatSettings>(v, src, format_fields(), "struct FormatSettings");
}
Result<GifSettings> read_gif_settings(const Value& v, const Source& src) {
  return json::read_record<GifSettings>(v, src, gif_fields(), "struct GifSettings");
}
Result<WebpSettings> read_webp_settings(const Value& v, const Source& src) {
  return json::read_record<WebpSettings>(v, src, webp_fields(), "struct WebpSettings");
}
Result<WebmSettings> read_webm_settings(const Value& v, const Source& src) {
  return json::read_record<WebmSettings>(v, src, webm_fields(), "struct WebmSettings");
}
Result<Mp4Settings> read_mp4_settings(const Value& v, const Source& src) {
  return json::read_record<Mp4Settings>(v, src, mp4_fields(), "struct Mp4Settings");
}

Result<AppSettings> app_settings_from_json_object(const Value& v) { return read_app_settings(v, Source{}); }
Result<AppSettings> app_settings_from_json_array(const Value& v) { return read_app_settings(v, Source{}); }
Result<GlobalSettings> global_settings_from_json_object(const Value& v) { return read_global_settings(v, Source{}); }
Result<GlobalSettings> global_settings_from_json_array(const Value& v) { return read_global_settings(v, Source{}); }
Result<FormatSettings> format_settings_from_json_object(const Value& v) { return read_format_settings(v, Source{}); }
Result<FormatSettings> format_settings_from_json_array(const Value& v) { return read_format_settings(v, Source{}); }
Result<GifSettings> gif_settings_from_json_object(const Value& v) { return read_gif_settings(v, Source{}); }
Result<GifSettings> gif_settings_from_json_array(const Value& v) { return read_gif_settings(v, Source{}); }
Result<WebpSettings> webp_settings_from_json_object(const Value& v) { return read_webp_settings(v, Source{}); }
Result<WebpSettings> webp_settings_from_json_array(const Value& v) { return read_webp_settings(v, Source{}); }
Result<WebmSettings> webm_settings_from_json_object(const Value& v) { return read_webm_settings(v, Source{}); }
Result<WebmSettings> webm_settings_from_json_array(const Value& v) { return read_webm_settings(v, Source{}); }
Result<Mp4Settings> mp4_settings_from_json_object(const Value& v) { return read_mp4_settings(v, Source{}); }
Result<Mp4Settings> mp4_settings_from_json_array(const Value& v) { return read_mp4_settings(v, Source{}); }

Result<AppSettings> parse_app_settings(std::string_view text) {
  // The document keeps members in written order and repeated keys, so the record reader sees both.
  // A member of an unknown key is skipped however deeply it nests.
  auto doc = json::parse_document(text, json::DeepValues::skip);
  if (!doc) return std::move(doc).take_error();
  return read_app_settings(*doc, Source{text});
}

// ---- Writing ----

void write_global_settings(json::Writer& w, const GlobalSettings& s) {
  w.begin_object();
  w.key("fps").raw(fps_value_json_text(s.fps));
  w.key("width").optional_number(s.width);
  w.key("height").optional_number(s.height);
  w.key("resize_enabled").boolean(s.resize_enabled);
  w.key("resize_dimension").string(s.resize_dimension);
  w.key("format").string(s.format);
  w.key("output_location").string(s.output_location);
  w.key("custom_folder_path").optional_string(s.custom_folder_path);
  w.end_object();
}

void write_gif_settings(json::Writer& w, const GifSettings& s) {
  w.begin_object();
  w.key("max_colors").number(s.max_colors);
  w.key("use_better_colors").boolean(s.use_better_colors);
  w.key("inf_loop").boolean(s.inf_loop);
  w.key("loop_count").number(s.loop_count);
  w.key("matte_alpha").boolean(s.matte_alpha);
  w.key("matte_alpha_color").string(s.matte_alpha_color);
  w.key("compression").string(s.compression);
  w.key("open_gif_folder").boolean(s.open_gif_folder);
  w.key("target_size_enabled").boolean(s.target_size_enabled);
  w.key("target_size_kb").number(s.target_size_kb);
  w.end_object();
}

void write_webp_settings(json::Writer& w, const WebpSettings& s) {
  w.begin_object();
  w.key("webp_quality").number(s.webp_quality);
  w.key("webp_lossless").boolean(s.webp_lossless);
  w.key("inf_loop").boolean(s.inf_loop);
  w.key("loop_count").number(s.loop_count);
  w.end_object();
}

void write_webm_settings(json::Writer& w, const WebmSettings& s) {
  w.begin_object();
  w.key("webm_bitrate").number(s.webm_bitrate);
  w.key("webm_max_bitrate").number(s.webm_max_bitrate);
  w.key("webm_bitrate_auto").boolean(s.webm_bitrate_auto);
  w.end_object();
}

void write_mp4_settings(json::Writer& w, const Mp4Settings& s) {
  w.begin_object();
  w.key("mp4_bitrate").number(s.mp4_bitrate);
  w.key("mp4_max_bitrate").number(s.mp4_max_bitrate);
  w.key("mp4_bitrate_auto").boolean(s.mp4_bitrate_auto);
  w.end_object();
}

void write_format_settings(json::Writer& w, const FormatSettings& s) {
  w.begin_object();
  w.key("gif");
  write_gif_settings(w, s.gif);
  w.key("webp");
  write_webp_settings(w, s.webp);
  w.key("webm");
  write_webm_settings(w, s.webm);
  w.key("mp4");
  write_mp4_settings(w, s.mp4);
  w.end_object();
}

void write_app_settings(json::Writer& w, const AppSettings& s) {
  w.begin_object();
  w.key("global");
  write_global_settings(w, s.global);
  w.key("formats");
  write_format_settings(w, s.formats);
  w.end_object();
}

namespace {

template <class Record>
std::string written(void (*write)(json::Writer&, const Record&), const Record& record, bool pretty) {
  json::Writer w(pretty);
  write(w, record);
  return w.take();
}

}  // namespace

std::string app_settings_to_json(const AppSettings& s) { return written(write_app_settings, s, false); }
std::string app_settings_to_json_pretty(const AppSettings& s) { return written(write_app_settings, s, true); }
std::string global_settings_to_json(const GlobalSettings& s) { return written(write_global_settings, s, false); }
std::string global_settings_to_json_pretty(const GlobalSettings& s) { return written(write_global_settings, s, true); }
std::string format_settings_to_json(const FormatSettings& s) { return written(write_format_settings, s, false); }
std::string format_settings_to_json_pretty(const FormatSettings& s) { return written(write_format_settings, s, true); }
std::string gif_settings_to_json(const GifSettings& s) { return written(write_gif_settings, s, false); }
std::string gif_settings_to_json_pretty(const GifSettings& s) { return written(write_gif_settings, s, true); }
std::string webp_settings_to_json(const WebpSettings& s) { return written(write_webp_settings, s, false); }
std::string webp_settings_to_json_pretty(const WebpSettings& s) { return written(write_webp_settings, s, true); }
std::string webm_settings_to_json(const WebmSettings& s) { return written(write_webm_settings, s, false); }
std::string webm_settings_to_json_pretty(const WebmSettings& s) { return written(write_webm_settings, s, true); }
std::string mp4_settings_to_json(const Mp4Settings& s) { return written(write_mp4_settings, s, false); }
std::string mp4_settings_to_json_pretty(const Mp4Settings& s) { return written(write_mp4_settings, s, true); }

}  // namespace vornak
