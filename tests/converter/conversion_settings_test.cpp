/*
 * Checks how a JSON value is decoded into ConversionSettings, and how settings, FpsValue and
 * ConversionResult are written back as JSON and as diagnostic text. decode parses text with
 * json::parse_argument and returns the decoder's Result, so a test can read either the record or
 * the exact error message. Error messages, key order in errors, and the Some/None and
 * Number/Original diagnostic forms are all compared word for word.
 */
#include "converter/conversion_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vornak {
namespace {

Result<ConversionSettings> decode(const std::string& text) {
  auto v = json::parse_argument(text);
  // Only the JSON parse is checked here; decoding errors come back in the returned Result for the
  // test to inspect.
  EXPECT_TRUE(v) << text;
  return conversion_settings_from_command_arg(*v);
}

// The settings of a WebM conversion of a trimmed clip at 12.5 fps, resized to a width of 500,
// everything else at the settings file's defaults.
const char* kTrimmedWebm = R"({
  "fps": 12.5, "width": 500, "height": null, "resize_enabled": true, "resize_dimension": "width",
  "format": "webm", "start_time": 1, "end_time": 4.25, "video_duration": 10, "max_colors": 256,
  "use_better_colors": false, "inf_loop": true, "matte_alpha": false, "matte_alpha_color": "#ffffff",
  "compression": "none", "webp_quality": 80, "webp_lossless": false, "webp_inf_loop": true,
  "webp_loop_count": 0, "webm_bitrate": 1000, "webm_max_bitrate": 2000, "webm_bitrate_auto": true,
  "mp4_bitrate": 2000, "mp4_max_bitrate": 4000, "mp4_bitrate_auto": true})";

// Whole numbers in f64 fields print with ".0" (start_time 1 becomes "1.0"), u32 fields print bare,
// and texts are quoted.
TEST(ConversionSettings, DiagnosticFormOfAWholeRecord) {
  auto s = decode(kTrimmedWebm);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(diagnostic_text(*s),
            "ConversionSettings { fps: Number(12.5), width: Some(500), height: None, resize_enabled: Some(true), "
            "resize_dimension: Some(\"width\"), format: \"webm\", start_time: Some(1.0), end_time: Some(4.25), "
            "video_duration: Some(10.0), max_colors: Some(256), use_better_colors: Some(false), inf_loop: Some(true), "
            "matte_alpha: Some(false), matte_alpha_color: Some(\"#ffffff\"), compression: Some(\"none\"), "
            "webp_quality: Some(80), webp_lossless: Some(false), webp_inf_loop: Some(true), webp_loop_count: Some(0), "
            "webm_bitrate: Some(1000), webm_max_bitrate: Some(2000), webm_bitrate_auto: Some(true), "
            "mp4_bitrate: Some(2000), mp4_max_bitrate: Some(4000), mp4_bitrate_auto: Some(true) }");
}

// Only fps and format are required; every other field stays empty, so the record equals a
// default-constructed one with those two set.
TEST(ConversionSettings, MinimalObjectLeavesEveryOtherFieldAbsent) {
  auto s = decode(R"({"fps":"original","format":"gif"})");
  ASSERT_TRUE(s) << s.error();
  ConversionSettings expected;
  expected.fps = FpsValue::original("original");
  expected.format = "gif";
  EXPECT_EQ(*s, expected);
}

TEST(ConversionSettings, UnknownKeysAreSkippedWhateverTheirValue) {
  // Keys are matched case-sensitively, so "FPS" is ignored, and an unknown key's value is skipped
  // however deeply nested.
  auto s = decode(R"({"fps":30,"format":"gif","loop_count":{"deep":[1,2,{"x":null}]},"FPS":"x"})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->fps, FpsValue::number(30.0f));
  EXPECT_EQ(decode(R"({"start_time":2,"fps":1,"format":"gif"})")->start_time, 2.0);
}

struct ErrorCase {
  const char* json;
  const char* error;
};

class ConversionSettingsErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each row must fail with exactly this message; the comments on the rows give the order in which
// problems are reported.
TEST_P(ConversionSettingsErrors, GiveTheExactText) {
  auto s = decode(GetParam().json);
  ASSERT_FALSE(s) << GetParam().json;
  EXPECT_EQ(s.error(), GetParam().error);
}

// Rows are named by index, since their JSON texts would not make valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionSettingsErrors,
    ::testing::Values(
        ErrorCase{R"({"format":"gif"})", "missing field `fps`"}, ErrorCase{"{}", "missing field `fps`"},
        ErrorCase{R"({"FPS":30,"format":"gif"})", "missing field `fps`"},
        ErrorCase{R"({"fps":30})", "missing field `format`"},
        ErrorCase{R"({"fps":null,"format":"gif"})", "data did not match any variant of untagged enum FpsValue"},
        ErrorCase{R"({"fps":true,"format":"gif"})", "data did not match any variant of untagged enum FpsValue"},
        ErrorCase{R"({"fps":[],"format":"gif"})", "data did not match any variant of untagged enum FpsValue"},
        ErrorCase{R"({"fps":{},"format":"gif"})", "data did not match any variant of untagged enum FpsValue"},
        ErrorCase{R"({"fps":1,"format":"gif","width":500.5})", "invalid type: floating point `500.5`, expected u32"},
        ErrorCase{R"({"fps":1,"format":"gif","width":-1})", "invalid value: integer `-1`, expected u32"},
        ErrorCase{R"({"fps":1,"format":"gif","width":"500"})", "invalid type: string \"500\", expected u32"},
        // Keys are visited in ascending order: "height" before "width".
        ErrorCase{R"({"fps":1,"format":"gif","width":-1,"height":true})", "invalid type: boolean `true`, expected u32"},
        // A wrong value is reported before a missing required field.
        ErrorCase{R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
        ErrorCase{R"({"fps":1,"format":null})", "invalid type: null, expected a string"},
        ErrorCase{R"({"fps":1,"format":"gif","start_time":"2"})", "invalid type: string \"2\", expected f64"},
        ErrorCase{R"({"fps":1,"format":"gif","resize_enabled":1})", "invalid type: integer `1`, expected a boolean"},
        ErrorCase{"\"settings\"", "invalid type: string \"settings\", expected struct ConversionSettings"},
        ErrorCase{"12", "invalid type: integer `12`, expected struct ConversionSettings"},
        ErrorCase{"false", "invalid type: boolean `false`, expected struct ConversionSettings"},
        ErrorCase{"null", "invalid type: null, expected struct ConversionSettings"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Builds an n-element array holding 12.5 first, "gif" at index 5 (the format's position in field
// order) and null everywhere else; at n = 25 it fills every field.
std::string array_of(std::size_t n) {
  std::string out = "[12.5";
  for (std::size_t i = 1; i < n; ++i) out += i == 5 ? ",\"gif\"" : ",null";
  return out + "]";
}

TEST(ConversionSettings, ArrayForm) {
  auto s = decode(array_of(25));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->fps, FpsValue::number(12.5f));
  EXPECT_EQ(s->format, "gif");
  EXPECT_FALSE(s->width);
  // One element short is rejected with the expected count, and one too many with a different
  // message.
  EXPECT_EQ(decode(array_of(24)).error(), "invalid length 24, expected struct ConversionSettings with 25 elements");
  EXPECT_EQ(decode(array_of(26)).error(), "invalid length 26, expected fewer elements in array");
  EXPECT_EQ(decode("[]").error(), "invalid length 0, expected struct ConversionSettings with 25 elements");
  // Elements decode from the first on; the first failure ends the decoding.
  EXPECT_EQ(decode("[1,-5]").error(), "invalid value: integer `-5`, expected u32");
  EXPECT_EQ(decode("[null]").error(), "data did not match any variant of untagged enum FpsValue");
}

// Numbers are held as float: 30 is written "30.0", and 1e39 overflows to infinity. Any string is
// kept verbatim as Original, including digits, an empty text and escapes. Compact and pretty
// output agree for a single value.
TEST(FpsValue, ReadingAndWriting) {
  struct Case {
    const char* json;
    const char* written;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"29.97", "29.97", "Number(29.97)"},
      {"30", "30.0", "Number(30.0)"},
      {"1e13", "1e13", "Number(10000000000000.0)"},
      {"1e39", "null", "Number(inf)"},
      {"-1e39", "null", "Number(-inf)"},
      {"-4", "-4.0", "Number(-4.0)"},
      {"\"original\"", "\"original\"", "Original(\"original\")"},
      {"\"30\"", "\"30\"", "Original(\"30\")"},
      {"\"\"", "\"\"", "Original(\"\")"},
      {"\"a\\\"b\\n\"", "\"a\\\"b\\n\"", "Original(\"a\\\"b\\n\")"},
  };
  for (const auto& c : cases) {
    auto from_value = fps_value_from_json(*json::parse_argument(c.json));
    auto from_text = fps_value_from_json_text(c.json);
    ASSERT_TRUE(from_value) << c.json;
    ASSERT_TRUE(from_text) << c.json;
    // Reading from a parsed value and from raw text must give the same FpsValue.
    EXPECT_EQ(*from_value, *from_text);
    std::string compact, pretty;
    fps_value_to_json(compact, *from_value);
    fps_value_to_json_pretty(pretty, *from_value);
    EXPECT_EQ(compact, c.written) << c.json;
    EXPECT_EQ(pretty, c.written) << c.json;
    EXPECT_EQ(diagnostic_text(*from_value), c.diagnostic) << c.json;
  }
  // Infinity has no JSON form: written as null, and that null does not read back.
  EXPECT_FALSE(fps_value_from_json_text("null"));
  EXPECT_EQ(fps_value_from_json(*json::parse_argument("null")).error(),
            "data did not match any variant of untagged enum FpsValue");
  // Reading from text adds the position to the message: the "true" after one blank ends at column
  // 6.
  EXPECT_EQ(fps_value_from_json_text(" true").error(),
            "data did not match any variant of untagged enum FpsValue at line 1 column 6");
}

// output_path std::nullopt is written as null; backslashes and quotes in texts are escaped.
TEST(ConversionResult, CompactJson) {
  EXPECT_EQ(
      serialize_conversion_result({true, "WebM conversion completed successfully!", "C:\\out\\a \"b\".webm"}),
      R"({"success":true,"message":"WebM conversion completed successfully!","output_path":"C:\\out\\a \"b\".webm"})");
  EXPECT_EQ(serialize_conversion_result({false, "", std::nullopt}),
            R"({"success":false,"message":"","output_path":null})");
  EXPECT_EQ(diagnostic_text(ConversionResult{true, "ok", std::nullopt}),
            "ConversionResult { success: true, message: \"ok\", output_path: None }");
}

// Diagnostic text escapes newlines, quotes and backslashes inside quoted fields.
TEST(ConversionSettings, TextsInDiagnosticForm) {
  auto s = decode(R"({"fps":"a\nb","format":"say \"x\"","matte_alpha_color":"C:\\v"})");
  ASSERT_TRUE(s);
  auto text = diagnostic_text(*s);
  EXPECT_NE(text.find(R"(fps: Original("a\nb"))"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(format: "say \"x\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(matte_alpha_color: Some("C:\\v"))"), std::string::npos) << text;
}

}  // namespace
}  // namespace vornak
