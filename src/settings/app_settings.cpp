/*
 * Binds each settings group to a static table of JSON keys and member pointers, and builds every
 * reader and writer from those tables with json::read_record and json::record_text. Groups nested
 * in FormatSettings and AppSettings go through json::Codec specializations that lead back to each
 * group's own reader and table. Reading an AppSettings therefore descends table by table. Each
 * Codec specialization is declared before the table that holds a field of its type.
 */
#include "settings/app_settings.hpp"

#include <array>

namespace vornak {

using json::Field;
using json::Source;
using json::Value;

AppSettings default_app_settings() { return AppSettings{}; }

// ---- Field tables ----
//
// Each group's table, in declared order, drives its reader and its writers.

namespace {

// The function-local static is built once, even when first calls run at the same time, and the
// reader and both writers share it by reference. The array's count must equal the number of
// entries, both here and in the return type.
const std::array<Field<GlobalSettings>, 8>& global_fields() {
  using G = GlobalSettings;
  static const std::array<Field<G>, 8> fields = {
      json::field("fps", &G::fps),
      json::field("width", &G::width),
      json::field("height", &G::height),
      json::field("resize_enabled", &G::resize_enabled),
      json::field("resize_dimension", &G::resize_dimension),
      json::field("format", &G::format),
      json::field("output_location", &G::output_location),
      json::field("custom_folder_path", &G::custom_folder_path),
  };
  return fields;
}

// This order is also the array form's: element 0 is max_colors and element 9 is target_size_kb.
const std::array<Field<GifSettings>, 10>& gif_fields() {
  using G = GifSettings;
  static const std::array<Field<G>, 10> fields = {
      json::field("max_colors", &G::max_colors),
      json::field("use_better_colors", &G::use_better_colors),
      json::field("inf_loop", &G::inf_loop),
      json::field("loop_count", &G::loop_count),
      json::field("matte_alpha", &G::matte_alpha),
      json::field("matte_alpha_color", &G::matte_alpha_color),
      json::field("compression", &G::compression),
      json::field("open_gif_folder", &G::open_gif_folder),
      json::field("target_size_enabled", &G::target_size_enabled),
      json::field("target_size_kb", &G::target_size_kb),
  };
  return fields;
}

const std::array<Field<WebpSettings>, 4>& webp_fields() {
  using W = WebpSettings;
  // The loop keys are those of the GIF group; webp_inf_loop and webp_loop_count are skipped here.
  static const std::array<Field<W>, 4> fields = {
      json::field("webp_quality", &W::webp_quality),
      json::field("webp_lossless", &W::webp_lossless),
      json::field("inf_loop", &W::inf_loop),
      json::field("loop_count", &W::loop_count),
  };
  return fields;
}

const std::array<Field<WebmSettings>, 3>& webm_fields() {
  using W = WebmSettings;
  static const std::array<Field<W>, 3> fields = {
      json::field("webm_bitrate", &W::webm_bitrate),
      json::field("webm_max_bitrate", &W::webm_max_bitrate),
      json::field("webm_bitrate_auto", &W::webm_bitrate_auto),
  };
  return fields;
}

const std::array<Field<Mp4Settings>, 3>& mp4_fields() {
  using M = Mp4Settings;
  static const std::array<Field<M>, 3> fields = {
      json::field("mp4_bitrate", &M::mp4_bitrate),
      json::field("mp4_max_bitrate", &M::mp4_max_bitrate),
      json::field("mp4_bitrate_auto", &M::mp4_bitrate_auto),
  };
  return fields;
}

}  // namespace

// A group inside another is read and written through its own table.
template <class Record, auto reader, auto table>
struct GroupCodec {
  // reader and table are template arguments, so the codec holds no state. read passes on the
  // caller's Source, so errors in a nested group keep the document's position.
  static Result<Record> read(const Value& v, const Source& src) { return reader(v, src); }
  static void write(json::Writer& w, const Record& r) { json::write_record(w, r, table()); }
};

// Explicit specializations must be declared before any use that would instantiate json::Codec for
// that type, so these come before format_fields and app_fields, whose fields are of these group
// types.
template <>
struct json::Codec<GlobalSettings> : GroupCodec<GlobalSettings, read_global_settings, global_fields> {};
template <>
struct json::Codec<GifSettings> : GroupCodec<GifSettings, read_gif_settings, gif_fields> {};
template <>
struct json::Codec<WebpSettings> : GroupCodec<WebpSettings, read_webp_settings, webp_fields> {};
template <>
struct json::Codec<WebmSettings> : GroupCodec<WebmSettings, read_webm_settings, webm_fields> {};
template <>
struct json::Codec<Mp4Settings> : GroupCodec<Mp4Settings, read_mp4_settings, mp4_fields> {};

// ---- Reading ----

namespace {

// Defined after the four format codecs because its fields are those groups.
const std::array<Field<FormatSettings>, 4>& format_fields() {
  using F = FormatSettings;
  static const std::array<Field<F>, 4> fields = {
      json::field("gif", &F::gif),
      json::field("webp", &F::webp),
      json::field("webm", &F::webm),
      json::field("mp4", &F::mp4),
  };
  return fields;
}

}  // namespace

// Declared before app_fields for the same reason: app_fields has a FormatSettings field.
template <>
struct json::Codec<FormatSettings> : GroupCodec<FormatSettings, read_format_settings, format_fields> {};

namespace {

const std::array<Field<AppSettings>, 2>& app_fields() {
  using A = AppSettings;
  static const std::array<Field<A>, 2> fields = {
      json::field("global", &A::global),
      json::field("formats", &A::formats),
  };
  return fields;
}

}  // namespace

Result<AppSettings> read_app_settings(const Value& v, const Source& src) {
  // The last argument names the type in a mismatch error, for example "invalid type: ..., expected
  // struct AppSettings".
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

// Reads with a default Source, which is given no text, whereas parse_app_settings passes the
// document's text for its error positions.
Result<AppSettings> app_settings_from_json_object(const Value& v) { return read_app_settings(v, Source{}); }

Result<AppSettings> parse_app_settings(std::string_view text) {
  // The document keeps members in written order and repeated keys, so the record reader sees both.
  // A member of an unknown key is skipped however deeply it nests.
  auto doc = json::parse_document(text, json::DeepValues::skip);
  // A parse failure is returned as it is, before any record is read.
  if (!doc) return std::move(doc).take_error();
  return read_app_settings(*doc, Source{text});
}

// ---- Writing ----

std::string app_settings_to_json(const AppSettings& s) { return json::record_text(s, app_fields()); }
// The trailing true selects the pretty form; the compact writers leave it out.
std::string app_settings_to_json_pretty(const AppSettings& s) { return json::record_text(s, app_fields(), true); }
std::string global_settings_to_json(const GlobalSettings& s) { return json::record_text(s, global_fields()); }
std::string global_settings_to_json_pretty(const GlobalSettings& s) {
  return json::record_text(s, global_fields(), true);
}
std::string format_settings_to_json(const FormatSettings& s) { return json::record_text(s, format_fields()); }
std::string format_settings_to_json_pretty(const FormatSettings& s) {
  return json::record_text(s, format_fields(), true);
}
std::string gif_settings_to_json(const GifSettings& s) { return json::record_text(s, gif_fields()); }
std::string gif_settings_to_json_pretty(const GifSettings& s) { return json::record_text(s, gif_fields(), true); }
std::string webp_settings_to_json(const WebpSettings& s) { return json::record_text(s, webp_fields()); }
std::string webp_settings_to_json_pretty(const WebpSettings& s) { return json::record_text(s, webp_fields(), true); }
std::string webm_settings_to_json(const WebmSettings& s) { return json::record_text(s, webm_fields()); }
std::string webm_settings_to_json_pretty(const WebmSettings& s) { return json::record_text(s, webm_fields(), true); }
std::string mp4_settings_to_json(const Mp4Settings& s) { return json::record_text(s, mp4_fields()); }
std::string mp4_settings_to_json_pretty(const Mp4Settings& s) { return json::record_text(s, mp4_fields(), true); }

}  // namespace vornak
