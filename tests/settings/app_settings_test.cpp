/*
 * Tests the conversion of the app's settings record between its in-memory form and JSON. The
 * record can be written in compact or pretty form, whole or one group at a time. It can be read
 * back from settings-file text or from the `settings` argument of a save_settings call. The
 * expected texts are built by swapping one substring of the default JSON, so each case changes
 * exactly one thing. Together the cases pin the exact output bytes, the accepted input shapes and
 * the exact error messages, including which error wins when several apply. They also pin how the
 * file reader and the argument reader differ on member order, duplicate keys and deep nesting.
 */
#include "settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "settings/settings_file.hpp"
#include "settings_test_support.hpp"

namespace vornak {
namespace {

// The defaults as the settings file holds them.
const char* const kDefaultsPretty = R"({
  "global": {
    "fps": "original",
    "width": null,
    "height": null,
    "resize_enabled": false,
    "resize_dimension": "width",
    "format": "gif",
    "output_location": "project",
    "custom_folder_path": null
  },
  "formats": {
    "gif": {
      "max_colors": 256,
      "use_better_colors": false,
      "inf_loop": true,
      "loop_count": 0,
      "matte_alpha": false,
      "matte_alpha_color": "#ffffff",
      "compression": "none",
      "open_gif_folder": true,
      "target_size_enabled": false,
      "target_size_kb": 1000
    },
    "webp": {
      "webp_quality": 80,
      "webp_lossless": false,
      "inf_loop": true,
      "loop_count": 0
    },
    "webm": {
      "webm_bitrate": 1000,
      "webm_max_bitrate": 2000,
      "webm_bitrate_auto": true
    },
    "mp4": {
      "mp4_bitrate": 2000,
      "mp4_max_bitrate": 4000,
      "mp4_bitrate_auto": true
    }
  }
})";

// The same defaults as the pretty text, with no white space and the same key order, so it must
// equal app_settings_to_json's output byte for byte; most cases below are this text with one
// substring swapped.
const char* const kDefaultsCompact =
    R"({"global":{"fps":"original","width":null,"height":null,"resize_enabled":false,"resize_dimension":"width",)"
    R"("format":"gif","output_location":"project","custom_folder_path":null},"formats":{"gif":{"max_colors":256,)"
    R"("use_better_colors":false,"inf_loop":true,"loop_count":0,"matte_alpha":false,"matte_alpha_color":"#ffffff",)"
    R"("compression":"none","open_gif_folder":true,"target_size_enabled":false,"target_size_kb":1000},)"
    R"("webp":{"webp_quality":80,"webp_lossless":false,"inf_loop":true,"loop_count":0},)"
    R"("webm":{"webm_bitrate":1000,"webm_max_bitrate":2000,"webm_bitrate_auto":true},)"
    R"("mp4":{"mp4_bitrate":2000,"mp4_max_bitrate":4000,"mp4_bitrate_auto":true}}})";

// The text with one substring replaced (which must occur exactly once).
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // Finding `from` a second time, from one past the first hit, makes an ambiguous swap fail the
  // test instead of silently editing the wrong spot.
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  // When `from` is absent, the text comes back unchanged; the EXPECT above has already marked the
  // test failed.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The compact defaults with one substring replaced.
std::string defaults_with(std::string_view from, std::string_view to) { return replaced(kDefaultsCompact, from, to); }

// The `global` object alone, in compact form, for cases that rebuild the top level by hand or swap
// the whole group for an array.
const char* const kGlobalDefaultsCompact =
    R"({"fps":"original","width":null,"height":null,"resize_enabled":false,"resize_dimension":"width",)"
    R"("format":"gif","output_location":"project","custom_folder_path":null})";

// The compact defaults of the format groups (the writer's output is checked in its own test).
std::string formats_defaults_compact() { return format_settings_to_json(default_app_settings().formats); }

// Decodes `settings_json` as the `settings` argument of a save_settings call.
Result<AppSettings> from_argument(const std::string& settings_json) {
  // Wraps the text as the value of the `settings` key, the shape a save_settings call delivers,
  // before handing it to the argument reader.
  auto args = json::parse_argument(R"({"settings":)" + settings_json + "}");
  EXPECT_TRUE(args) << settings_json << ": " << args.error();
  // A helper-built input that is not even JSON fails the caller's own assertion here, rather than
  // surfacing as a settings error.
  if (!args) return fail("unparsable test input");
  return app_settings_from_command_arg(CommandArgs::from_json(std::move(args).value()));
}

// A record in which every field differs from the defaults. The webm bitrates sit at both ends of
// the u32 range (0 and 4294967295), and the folder path holds backslashes that the writer must
// escape. The aggregate initializers follow the field order that the writers emit.
AppSettings custom_record() {
  AppSettings s;
  s.global.fps = FpsValue::number(12.5f);
  s.global.width = 500;
  s.global.height = 300;
  s.global.resize_enabled = true;
  s.global.resize_dimension = "height";
  s.global.format = "webm";
  s.global.output_location = "custom";
  s.global.custom_folder_path = "C:\\Users\\me\\Videos";
  s.formats.gif = {512, true, false, 7, true, "#000000", "high", false, true, 2500};
  s.formats.webp = {55, true, false, 2};
  s.formats.webm = {0, 4294967295u, false};
  s.formats.mp4 = {1, 2, false};
  return s;
}

// ---- Records and defaults ----

TEST(settings_records, DefaultsAreFreshRecordsThatShareNothing) {
  // Two calls must give equal but independent records: editing strings in one must not show in the
  // other or in a later call.
  AppSettings a = default_app_settings();
  AppSettings b = default_app_settings();
  EXPECT_EQ(a, b);
  a.global.resize_dimension += "x";
  a.formats.gif.matte_alpha_color[1] = '0';
  EXPECT_EQ(b.global.resize_dimension, "width");
  EXPECT_EQ(b.formats.gif.matte_alpha_color, "#ffffff");
  EXPECT_EQ(b, default_app_settings());
  EXPECT_EQ(b.global.fps, FpsValue::original("original"));
  // The three optionals start empty, which the writers emit as null.
  EXPECT_FALSE(b.global.width || b.global.height || b.global.custom_folder_path);
}

// ---- Writing ----

TEST(settings_json_write, DefaultsInBothForms) {
  // Both forms are compared as whole strings, so key order, two-space indentation and the absence
  // of a trailing newline are all fixed here.
  EXPECT_EQ(app_settings_to_json_pretty(default_app_settings()), kDefaultsPretty);
  EXPECT_EQ(app_settings_to_json(default_app_settings()), kDefaultsCompact);
}

// Each group writer is checked in both forms on the custom record. The record writers are then
// checked to be plain concatenations of those group outputs.
TEST(settings_json_write, EveryGroupWriterInBothForms) {
  const AppSettings s = custom_record();
  struct Case {
    std::string compact, pretty, expected_compact, expected_pretty;
  };
  // Cases are indexed below: 0 is global, then gif, webp, webm and mp4 in the order the formats
  // object writes them.
  const Case cases[] = {
      {global_settings_to_json(s.global), global_settings_to_json_pretty(s.global),
       R"({"fps":12.5,"width":500,"height":300,"resize_enabled":true,"resize_dimension":"height","format":"webm",)"
       R"("output_location":"custom","custom_folder_path":"C:\\Users\\me\\Videos"})",
       "{\n  \"fps\": 12.5,\n  \"width\": 500,\n  \"height\": 300,\n  \"resize_enabled\": true,\n"
       "  \"resize_dimension\": \"height\",\n  \"format\": \"webm\",\n  \"output_location\": \"custom\",\n"
       "  \"custom_folder_path\": \"C:\\\\Users\\\\me\\\\Videos\"\n}"},
      {gif_settings_to_json(s.formats.gif), gif_settings_to_json_pretty(s.formats.gif),
       R"({"max_colors":512,"use_better_colors":true,"inf_loop":false,"loop_count":7,"matte_alpha":true,)"
       R"("matte_alpha_color":"#000000","compression":"high","open_gif_folder":false,"target_size_enabled":true,)"
       R"("target_size_kb":2500})",
       "{\n  \"max_colors\": 512,\n  \"use_better_colors\": true,\n  \"inf_loop\": false,\n  \"loop_count\": 7,\n"
       "  \"matte_alpha\": true,\n  \"matte_alpha_color\": \"#000000\",\n  \"compression\": \"high\",\n"
       "  \"open_gif_folder\": false,\n  \"target_size_enabled\": true,\n  \"target_size_kb\": 2500\n}"},
      {webp_settings_to_json(s.formats.webp), webp_settings_to_json_pretty(s.formats.webp),
       R"({"webp_quality":55,"webp_lossless":true,"inf_loop":false,"loop_count":2})",
       "{\n  \"webp_quality\": 55,\n  \"webp_lossless\": true,\n  \"inf_loop\": false,\n  \"loop_count\": 2\n}"},
      {webm_settings_to_json(s.formats.webm), webm_settings_to_json_pretty(s.formats.webm),
       R"({"webm_bitrate":0,"webm_max_bitrate":4294967295,"webm_bitrate_auto":false})",
       "{\n  \"webm_bitrate\": 0,\n  \"webm_max_bitrate\": 4294967295,\n  \"webm_bitrate_auto\": false\n}"},
      {mp4_settings_to_json(s.formats.mp4), mp4_settings_to_json_pretty(s.formats.mp4),
       R"({"mp4_bitrate":1,"mp4_max_bitrate":2,"mp4_bitrate_auto":false})",
       "{\n  \"mp4_bitrate\": 1,\n  \"mp4_max_bitrate\": 2,\n  \"mp4_bitrate_auto\": false\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.compact, c.expected_compact);
    EXPECT_EQ(c.pretty, c.expected_pretty);
  }
  // A record's writer writes its groups through the group writers of the same form.
  const std::string formats = format_settings_to_json(s.formats);
  // The formats object nests the four group texts under their names, with no white space between
  // them.
  EXPECT_EQ(formats, R"({"gif":)" + cases[1].expected_compact + R"(,"webp":)" + cases[2].expected_compact +
                         R"(,"webm":)" + cases[3].expected_compact + R"(,"mp4":)" + cases[4].expected_compact + "}");
  EXPECT_EQ(app_settings_to_json(s), R"({"global":)" + cases[0].expected_compact + R"(,"formats":)" + formats + "}");
  // rfind with position 0 is a prefix test: in pretty form the nested groups indent one level
  // deeper, four spaces before "max_colors".
  EXPECT_EQ(
      format_settings_to_json_pretty(default_app_settings().formats).rfind("{\n  \"gif\": {\n    \"max_colors\"", 0),
      0u);
}

TEST(settings_json_write, FpsNumbersAndTextEscapes) {
  struct Case {
    FpsValue fps;
    std::string custom;
    const char* fps_json;
    const char* custom_json;
  };
  const Case cases[] = {
      {FpsValue::number(10.0f), "", "10.0", R"("")"},
      {FpsValue::number(12.5f), "say \"hi\"\nthen é/ü", "12.5", R"("say \"hi\"\nthen é/ü")"},
      {FpsValue::number(29.97f), "tab\there\x01\x1f\b\f\r", "29.97", R"("tab\there\u0001\u001f\b\f\r")"},
      {FpsValue::number(1e13f), "C:\\clips", "1e13", R"("C:\\clips")"},
      {FpsValue::number(std::numeric_limits<float>::infinity()), "x", "null", R"("x")"},
      {FpsValue::original("30"), "x", R"("30")", R"("x")"},
  };
  for (const auto& c : cases) {
    // The record's other fields keep their default-constructed values; only fps and the folder
    // path matter to these checks.
    AppSettings s;
    s.global.fps = c.fps;
    s.global.custom_folder_path = c.custom;
    const std::string text = global_settings_to_json(s.global);
    // The leading `{"fps":` and the trailing comma show that fps is the first key. The closing
    // brace after the folder path below shows that it is the last.
    EXPECT_NE(text.find(std::string(R"({"fps":)") + c.fps_json + ","), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(R"("custom_folder_path":)") + c.custom_json + "}"), std::string::npos) << text;
  }
}

// ---- Round trips ----

TEST(settings_json_read, EveryFormReadsBackAsAnEqualRecord) {
  // Starts from the defaults and the custom record, then adds single-field edge cases. Each must
  // survive three reads: compact file text, pretty file text and the argument form.
  std::vector<AppSettings> records = {default_app_settings(), custom_record()};
  auto add = [&](auto change) {
    // Each edge case begins from a default-constructed record, not from default_app_settings().
    AppSettings s;
    change(s);
    records.push_back(s);
  };
  add([](AppSettings& s) { s.global.custom_folder_path = ""; });  // present and empty, not absent
  add([](AppSettings& s) { s.formats.gif.compression = "ultra"; });
  // Out-of-range choices such as 100000 colours or an unknown compression name are kept as
  // written; neither writer nor reader limits them beyond their JSON types.
  add([](AppSettings& s) { s.formats.gif.max_colors = 100000; });
  add([](AppSettings& s) { s.global.width = 0; });
  add([](AppSettings& s) { s.global.fps = FpsValue::number(29.97f); });
  // Negative zero and a tiny exponent check that the float text reads back to the same float.
  add([](AppSettings& s) { s.global.fps = FpsValue::number(-0.0f); });
  add([](AppSettings& s) { s.global.fps = FpsValue::number(1.5e-7f); });
  // An empty "original" text must stay a string and not become absent or null.
  add([](AppSettings& s) { s.global.fps = FpsValue::original(""); });
  add([](AppSettings& s) { s.global.format = "quote \" backslash \\ newline \n é \x7f"; });

  for (const auto& record : records) {
    const std::string compact = app_settings_to_json(record);
    const std::string pretty = app_settings_to_json_pretty(record);
    auto from_compact_text = parse_app_settings(compact);
    auto from_pretty_text = parse_app_settings(pretty);
    auto from_value = from_argument(compact);
    ASSERT_TRUE(from_compact_text) << compact << ": " << from_compact_text.error();
    ASSERT_TRUE(from_pretty_text) << pretty << ": " << from_pretty_text.error();
    ASSERT_TRUE(from_value) << compact << ": " << from_value.error();
    EXPECT_EQ(*from_compact_text, record);
    EXPECT_EQ(*from_pretty_text, record);
    EXPECT_EQ(*from_value, record);
    // Rewriting a record read from pretty text reproduces the text exactly, so saving an unchanged
    // file leaves it byte-identical.
    EXPECT_EQ(app_settings_to_json_pretty(*from_pretty_text), pretty);
  }
  // fps keeps its kind: the text "original" does not come back as a number.
  EXPECT_FALSE(parse_app_settings(kDefaultsCompact)->global.fps.is_number());
  // A number that is not finite is written as null, which does not read back.
  AppSettings infinite;
  // The writer accepts the infinite value but emits null, and null is no valid fps, so the read
  // fails.
  infinite.global.fps = FpsValue::number(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(parse_app_settings(app_settings_to_json(infinite)));
}

// ---- The `settings` argument of save_settings ----

struct ArgumentCase {
  // `name` becomes the gtest case name; `cause` is the message after the fixed prefix that names
  // the argument and the command.
  const char* name;
  std::string settings_json;
  std::string cause;
};

// gtest calls this to show a parameter in failure output; printing the JSON is more useful than
// the default byte dump.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.settings_json; }

class settings_argument_errors : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(settings_argument_errors, RejectTheCallWithTheCause) {
  auto r = from_argument(GetParam().settings_json);
  ASSERT_FALSE(r) << GetParam().settings_json;
  // Every argument error carries the same prefix, and the cause must match in full, not just as a
  // prefix.
  EXPECT_EQ(r.error(), "invalid args `settings` for command `save_settings`: " + GetParam().cause);
}

// Seven values, one fewer than the eight fields that the array form of the global group needs.
const char* const kGlobalArray7 = R"(["original",null,null,false,"width","gif","project"])";

// Each case breaks one thing in otherwise valid defaults. Integers must fit u32: -1 and 4294967296
// fail as values, while floats and strings fail as types. 2e2 counts as a float, reported as
// 200.0, even though it is integral. Null and a boolean are both refused for fps. Arrays stand for
// a record by position, so a wrong length is refused. The two arrays that are too long fail with a
// different message from the two that are too short.
INSTANTIATE_TEST_SUITE_P(
    settings, settings_argument_errors,
    ::testing::Values(
        ArgumentCase{"WebmBitrateNegative", defaults_with("\"webm_bitrate\":1000", "\"webm_bitrate\":-1"),
                     "invalid value: integer `-1`, expected u32"},
        ArgumentCase{"WebmBitrateAboveU32", defaults_with("\"webm_bitrate\":1000", "\"webm_bitrate\":4294967296"),
                     "invalid value: integer `4294967296`, expected u32"},
        ArgumentCase{"WebmBitrateFloat", defaults_with("\"webm_bitrate\":1000", "\"webm_bitrate\":1500.0"),
                     "invalid type: floating point `1500.0`, expected u32"},
        ArgumentCase{"WebmBitrateString", defaults_with("\"webm_bitrate\":1000", "\"webm_bitrate\":\"1500\""),
                     "invalid type: string \"1500\", expected u32"},
        ArgumentCase{"MaxColorsExponent", defaults_with("\"max_colors\":256", "\"max_colors\":2e2"),
                     "invalid type: floating point `200.0`, expected u32"},
        ArgumentCase{"UseBetterColorsNull", defaults_with("\"use_better_colors\":false", "\"use_better_colors\":null"),
                     "invalid type: null, expected a boolean"},
        ArgumentCase{
            "InfLoopStringTrue",
            defaults_with("\"webp_lossless\":false,\"inf_loop\":true", "\"webp_lossless\":false,\"inf_loop\":\"true\""),
            "invalid type: string \"true\", expected a boolean"},
        ArgumentCase{"Mp4AutoNumber", defaults_with("\"mp4_bitrate_auto\":true", "\"mp4_bitrate_auto\":1"),
                     "invalid type: integer `1`, expected a boolean"},
        ArgumentCase{"MatteColourNumber", defaults_with("\"#ffffff\"", "5"),
                     "invalid type: integer `5`, expected a string"},
        ArgumentCase{"CustomFolderBoolean", defaults_with("\"custom_folder_path\":null", "\"custom_folder_path\":true"),
                     "invalid type: boolean `true`, expected a string"},
        ArgumentCase{"FormatsNumber", std::string(R"({"global":)") + kGlobalDefaultsCompact + R"(,"formats":5})",
                     "invalid type: integer `5`, expected struct FormatSettings"},
        ArgumentCase{"FpsNull", defaults_with("\"fps\":\"original\"", "\"fps\":null"),
                     "data did not match any variant of untagged enum FpsValue"},
        ArgumentCase{"FpsBoolean", defaults_with("\"fps\":\"original\"", "\"fps\":false"),
                     "data did not match any variant of untagged enum FpsValue"},
        ArgumentCase{"OutputLocationMissing", defaults_with("\"output_location\":\"project\",", ""),
                     "missing field `output_location`"},
        ArgumentCase{"TargetSizeMissing", defaults_with(",\"target_size_kb\":1000", ""),
                     "missing field `target_size_kb`"},
        ArgumentCase{"Mp4GroupMissing",
                     defaults_with(R"(,"mp4":{"mp4_bitrate":2000,"mp4_max_bitrate":4000,"mp4_bitrate_auto":true})", ""),
                     "missing field `mp4`"},
        // A wrong value anywhere is reported before a missing key.
        ArgumentCase{"WrongValueBeforeMissingKey", defaults_with("\"output_location\":\"project\",", "\"width\":-1,"),
                     "invalid value: integer `-1`, expected u32"},
        ArgumentCase{"Null", "null", "invalid type: null, expected struct AppSettings"},
        ArgumentCase{"String", R"("settings")", "invalid type: string \"settings\", expected struct AppSettings"},
        ArgumentCase{"EmptyObject", "{}", "missing field `global`"},
        ArgumentCase{"EmptyArray", "[]", "invalid length 0, expected struct AppSettings with 2 elements"},
        ArgumentCase{"FlatRecord", testing::full_legacy_text(), "missing field `global`"},
        ArgumentCase{"GlobalArrayOf7", defaults_with(kGlobalDefaultsCompact, kGlobalArray7),
                     "invalid length 7, expected struct GlobalSettings with 8 elements"},
        ArgumentCase{"WebmArrayOf4",
                     defaults_with(R"({"webm_bitrate":1000,"webm_max_bitrate":2000,"webm_bitrate_auto":true})",
                                   "[1000,2000,true,5]"),
                     "invalid length 4, expected fewer elements in array"},
        ArgumentCase{
            "WebmArrayOf2",
            defaults_with(R"({"webm_bitrate":1000,"webm_max_bitrate":2000,"webm_bitrate_auto":true})", "[1000,2000]"),
            "invalid length 2, expected struct WebmSettings with 3 elements"},
        ArgumentCase{"ArrayWithAShortGlobalArray", std::string("[") + kGlobalArray7 + "]",
                     "invalid length 7, expected struct GlobalSettings with 8 elements"},
        // Members of an argument are visited in ascending key order: "formats" before "global".
        ArgumentCase{"VisitingOrder", R"({"global":7,"formats":5})",
                     "invalid type: integer `5`, expected struct FormatSettings"},
        ArgumentCase{"VisitingOrderInsideAGroup",
                     defaults_with("\"width\":null,\"height\":null", "\"width\":-1,\"height\":true"),
                     "invalid type: boolean `true`, expected u32"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// The key is spelled "setting", so the required `settings` key is absent. A bytes payload is
// refused even though it holds valid settings JSON, since this argument must arrive as a JSON
// value.
TEST(settings_argument, MissingArgumentAndBytesPayload) {
  auto missing = app_settings_from_command_arg(CommandArgs::from_json(*json::parse_argument(R"({"setting":{}})")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");
  auto bytes = app_settings_from_command_arg(CommandArgs::from_bytes(kDefaultsCompact));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `settings` for command `save_settings`: command save_settings expected a value for key "
            "settings but the IPC call used a bytes payload");
}

// Inputs the argument reader accepts, each with the change it makes to the defaults. An integer
// fps is taken as a number, as 25 is. The optionals may be left out. Unknown keys are ignored at
// every level, even the near-miss "FORMATS" and flat-era names like "webp_inf_loop". The u32 top
// value 4294967295 fits. A repeated key keeps its last value, so the earlier -1 is never reported.
TEST(settings_argument, AcceptedForms) {
  struct Case {
    const char* name;
    std::string settings_json;
    std::function<void(AppSettings&)> expected_change;  // applied to the defaults
  };
  const Case cases[] = {
      {"defaults", kDefaultsCompact, [](AppSettings&) {}},
      {"fps number", defaults_with("\"fps\":\"original\"", "\"fps\":12.5"),
       [](AppSettings& s) { s.global.fps = FpsValue::number(12.5f); }},
      {"fps integer", defaults_with("\"fps\":\"original\"", "\"fps\":25"),
       [](AppSettings& s) { s.global.fps = FpsValue::number(25.0f); }},
      {"width missing", defaults_with("\"width\":null,", ""), [](AppSettings&) {}},
      {"optionals missing",
       replaced(defaults_with("\"width\":null,\"height\":null,", ""), ",\"custom_folder_path\":null", ""),
       [](AppSettings&) {}},
      {"width zero", defaults_with("\"width\":null", "\"width\":0"), [](AppSettings& s) { s.global.width = 0; }},
      {"bitrate at the top of the range", defaults_with("\"webm_bitrate\":1000", "\"webm_bitrate\":4294967295"),
       [](AppSettings& s) { s.formats.webm.webm_bitrate = 4294967295u; }},
      {"unknown keys at every level",
       defaults_with("\"webp_quality\":80", "\"webp_inf_loop\":false,\"webp_loop_count\":-9,\"webp_quality\":80")
           .replace(1, 0, R"("version":[1,{"x":null}],"FORMATS":5,)"),
       [](AppSettings&) {}},
      {"repeated key keeps the last value", defaults_with("\"max_colors\":256", "\"max_colors\":-1,\"max_colors\":64"),
       [](AppSettings& s) { s.formats.gif.max_colors = 64; }},
      {"array form", R"([[12.5,null,720,true,"height","mp4","custom","/out"],)" + formats_defaults_compact() + "]",
       [](AppSettings& s) {
         // The array form fills the global fields by position: fps, width, height, resize flag,
         // dimension, format, location, folder path.
         s.global = {FpsValue::number(12.5f), std::nullopt, 720, true, "height", "mp4", "custom", "/out"};
       }},
  };
  for (const auto& c : cases) {
    auto r = from_argument(c.settings_json);
    ASSERT_TRUE(r) << c.name << ": " << c.settings_json << ": " << r.error();
    // Every case is compared against the defaults plus its own change, so any field that an input
    // leaves out must come back at its default.
    AppSettings expected = default_app_settings();
    c.expected_change(expected);
    EXPECT_EQ(*r, expected) << c.name;
  }
}

// ---- The settings file's text ----

struct FileTextCase {
  const char* name;
  std::string text;
  const char* error_start;  // nullptr: the text reads as a record
};

void PrintTo(const FileTextCase& c, std::ostream* os) { *os << c.text; }

class settings_file_text : public ::testing::TestWithParam<FileTextCase> {};

// An empty error_start matches any error, because rfind("", 0) is 0. Every error is also required
// to give a position, " at line ...".
TEST_P(settings_file_text, ReadsOrFails) {
  auto r = parse_app_settings(GetParam().text);
  if (!GetParam().error_start) {
    ASSERT_TRUE(r) << r.error();
    return;
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(GetParam().error_start, 0), 0u) << r.error();
  EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
}

// File-text cases. White space may surround the value, but anything after it is refused, including
// a byte-order mark before it. The pretty text cut at 300 characters is refused too. Unlike the
// argument reader, the file reader visits members in written order and refuses a repeated known
// key. A repeated unknown key is still accepted, and any skipped value must itself be valid JSON.
// The array form must have exactly two elements. Flat legacy keys written beside the groups are
// ignored like any unknown key.
INSTANTIATE_TEST_SUITE_P(
    settings, settings_file_text,
    ::testing::Values(
        FileTextCase{"Pretty", kDefaultsPretty, nullptr},
        FileTextCase{"WhiteSpaceAround", std::string(" \t\r\n") + kDefaultsPretty + "\n   ", nullptr},
        FileTextCase{"TrailingCharacter", std::string(kDefaultsPretty) + "\nx", "trailing characters"},
        FileTextCase{"SecondObject", std::string(kDefaultsCompact) + " {}", "trailing characters"},
        FileTextCase{"ByteOrderMark", std::string("\xEF\xBB\xBF") + kDefaultsPretty, ""}, FileTextCase{"Empty", "", ""},
        FileTextCase{"OnlyWhiteSpace", " \n\t ", ""},
        FileTextCase{"Truncated", std::string(kDefaultsPretty).substr(0, 300), ""},
        FileTextCase{"Number", "5", "invalid type: integer `5`, expected struct AppSettings"},
        // Members of a file are visited in written order: "global" before "formats".
        FileTextCase{"VisitingOrder", R"({"global":7,"formats":5})",
                     "invalid type: integer `7`, expected struct GlobalSettings"},
        FileTextCase{
            "GlobalTwice",
            defaults_with("{\"global\":", std::string("{\"global\":") + kGlobalDefaultsCompact + ",\"global\":"),
            "duplicate field `global`"},
        FileTextCase{"GroupKeyTwice", defaults_with("\"max_colors\":256", "\"max_colors\":256,\"max_colors\":256"),
                     "duplicate field `max_colors`"},
        FileTextCase{"UnknownKeyTwice", defaults_with("{\"global\":", "{\"note\":1,\"note\":[],\"global\":"), nullptr},
        FileTextCase{"SkippedValueNestedDeeply",
                     defaults_with("{\"global\":", R"({"note":{"a":[[{"b":[null,{"c":"d"}]}]]},"global":)"), nullptr},
        FileTextCase{"SkippedValueMalformed", defaults_with("{\"global\":", R"({"note":[1,],"global":)"), ""},
        FileTextCase{"ArrayForm", std::string("[") + kGlobalDefaultsCompact + "," + formats_defaults_compact() + "]",
                     nullptr},
        FileTextCase{"ArrayFormTooLong",
                     std::string("[") + kGlobalDefaultsCompact + "," + formats_defaults_compact() + ",3]",
                     "trailing characters"},
        FileTextCase{"MaxColorsNegative", defaults_with("\"max_colors\":256", "\"max_colors\":-1"),
                     "invalid value: integer `-1`, expected u32"},
        FileTextCase{"FpsNull", defaults_with("\"fps\":\"original\"", "\"fps\":null"),
                     "data did not match any variant of untagged enum FpsValue"},
        FileTextCase{"FlatKeysBesideTheGroups",
                     defaults_with("{\"global\":", R"({"fps":null,"max_colors":"x","global":)"), nullptr}),
    [](const ::testing::TestParamInfo<FileTextCase>& info) { return std::string(info.param.name); });

// 1e39 lies beyond the largest float, yet it reads as a number. Writing it gives null, the
// spelling for a number that is not finite.
TEST(settings_file_text_reader, KeepsWhatItReads) {
  // The file reader gives the same records as the argument reader.
  std::string text = defaults_with("\"fps\":\"original\"", "\"fps\":1e39");
  auto r = parse_app_settings(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->global.fps.is_number());
  EXPECT_EQ(app_settings_to_json(*r), defaults_with("\"fps\":\"original\"", "\"fps\":null"));
}

// Unknown keys are skipped without building a value, so nesting 131072 levels deep (1 << 17) is
// accepted at the top and inside global. 300 levels are likewise accepted inside the webm group.
TEST(settings_file_text_reader, SkipsMembersOfUnknownKeysHoweverDeeplyTheyNest) {
  const std::string deep = testing::deeply_nested_json(1 << 17);
  // At the top, in a group and in a format group, far beyond the depth of a decoded value.
  std::string text =
      replaced(kDefaultsCompact, "{\"global\":{", "{\"extra\":" + deep + ",\"global\":{\"x\":" + deep + ",");
  text = replaced(text, "\"webm\":{", "\"webm\":{\"webm_extra\":" + testing::deeply_nested_json(300) + ",");
  auto r = parse_app_settings(text);
  ASSERT_TRUE(r) << r.error().substr(0, 200);
  // The skipped members leave no trace: the record equals the defaults.
  EXPECT_EQ(*r, default_app_settings());

  // A value that a field would decode keeps the limit, as do the fields' types.
  for (const std::string& field : {std::string("\"global\":"), std::string("\"fps\":")}) {
    // Puts 200 levels of nesting where the reader decodes a value: as the `global` group, or as
    // fps. The real value then follows under an ignored key. Both reads must fail, unlike the
    // deeper unknown members above.
    std::string bad = replaced(kDefaultsCompact, field, field + testing::deeply_nested_json(200) + ",\"ignored\":");
    EXPECT_FALSE(parse_app_settings(bad)) << field;
  }
  // What is skipped must still be JSON.
  EXPECT_FALSE(
      parse_app_settings(replaced(kDefaultsCompact, "{\"global\":{", "{\"extra\":" + deep + "],\"global\":{")));
}

}  // namespace
}  // namespace vornak
