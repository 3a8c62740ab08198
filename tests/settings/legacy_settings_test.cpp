/*
 * Tests the reader for the older flat settings file, where every setting is a top-level key, and
 * its migration into the grouped record. The reader yields a record with 27 positional fields. The
 * migration maps those onto the global and per-format groups and drops the preserve-colours flag.
 * The cases check which keys are required or optional, which texts are refused with which
 * messages, and that unknown keys are skipped however deeply they nest. They also check that a
 * migrated record writes and reads back in the current shape.
 */
#include "settings/legacy_settings.hpp"

#include <gtest/gtest.h>

#include "settings_test_support.hpp"

namespace vornak {
namespace {

using testing::full_legacy_text;

// Only the first occurrence is swapped; unlike the grouped-settings helper, this one does not
// require `from` to be unique.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The full flat file with one line replaced.
std::string legacy_with(std::string_view from, std::string_view to) { return replaced(full_legacy_text(), from, to); }

// The values of full_legacy_text() in the current shape.
AppSettings full_legacy_migrated() {
  // The expected migration of the full flat text. Height is empty, and WebP loops forever with a
  // count of 0, because the flat text's loop keys belong to GIF.
  AppSettings s;
  s.global = {FpsValue::number(12.5f), 640, std::nullopt, true, "width", "webm", "custom", "/media/clips"};
  s.formats.gif = {128, true, false, 3, true, "#00ff00", "medium", false, true, 500};
  s.formats.webp = {70, true, true, 0};
  s.formats.webm = {1500, 3000, false};
  s.formats.mp4 = {2500, 5000, false};
  return s;
}

TEST(settings_legacy, ReadsEveryKey) {
  auto r = parse_legacy_app_settings(full_legacy_text());
  ASSERT_TRUE(r) << r.error();
  // The 27 flat values in field order. The GIF part holds one more boolean than the migrated
  // group, the preserve_colors_per_frame value. WebP has only quality and lossless here.
  LegacyAppSettings expected{FpsValue::number(12.5f),
                             640,
                             std::nullopt,
                             true,
                             "width",
                             "webm",
                             "custom",
                             "/media/clips",
                             128,
                             true,
                             false,
                             3,
                             true,
                             "#00ff00",
                             "medium",
                             false,
                             false,
                             true,
                             500,
                             70,
                             true,
                             1500,
                             3000,
                             false,
                             2500,
                             5000,
                             false};
  EXPECT_EQ(*r, expected);
}

TEST(settings_legacy, Migration) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(AppSettings&)> change;  // applied to full_legacy_migrated()
  };
  const Case cases[] = {
      {"every key", full_legacy_text(), [](AppSettings&) {}},
      // preserve_colors_per_frame goes nowhere; use_better_colors comes from its own key.
      {"preserve colors ignored",
       replaced(legacy_with("\"use_better_colors\": true", "\"use_better_colors\": false"),
                "\"preserve_colors_per_frame\": false", "\"preserve_colors_per_frame\": true"),
       [](AppSettings& s) { s.formats.gif.use_better_colors = false; }},
      // The flat loop keys are the GIF ones; WebP always loops forever after a migration.
      {"loop keys go to the GIF group", full_legacy_text(),
       [](AppSettings& s) {
         // These equal full_legacy_migrated's values already; the case restates them so that the
         // GIF-versus-WebP mapping of the loop keys is spelled out.
         s.formats.gif.inf_loop = false;
         s.formats.gif.loop_count = 3;
         s.formats.webp.inf_loop = true;
         s.formats.webp.loop_count = 0;
       }},
      {"optionals missing",
       replaced(replaced(legacy_with("  \"width\": 640,\n", ""), "  \"height\": null,\n", ""),
                "  \"custom_folder_path\": \"/media/clips\",\n", ""),
       [](AppSettings& s) {
         // Height is empty in the full text already, so only width and the folder path change.
         s.global.width.reset();
         s.global.custom_folder_path.reset();
       }},
      {"optionals null", replaced(legacy_with("\"width\": 640", "\"width\": null"), "\"/media/clips\"", "null"),
       [](AppSettings& s) {
         s.global.width.reset();
         s.global.custom_folder_path.reset();
       }},
      {"values taken over unchecked",
       replaced(legacy_with("\"max_colors\": 128", "\"max_colors\": 300"), "\"format\": \"webm\"",
                "\"format\": \"avi\""),
       [](AppSettings& s) {
         // Migration keeps a colour count of 300 and an unknown format name "avi" as they are; it
         // does not validate values.
         s.formats.gif.max_colors = 300;
         s.global.format = "avi";
       }},
      {"fps text", legacy_with("\"fps\": 12.5", "\"fps\": \"original\""),
       [](AppSettings& s) { s.global.fps = FpsValue::original("original"); }},
      {"unknown keys skipped", legacy_with("{\n", "{\n  \"theme\": {\"dark\": [true]},\n  \"webp_inf_loop\": false,\n"),
       [](AppSettings&) {}},
      {"array form",
       R"([12.5, 640, null, true, "width", "webm", "custom", "/media/clips", 128, true, false, 3, true, "#00ff00",)"
       R"( "medium", false, false, true, 500, 70, true, 1500, 3000, false, 2500, 5000, false])",
       [](AppSettings&) {}},
  };
  for (const auto& c : cases) {
    // Each case must read; an unreadable text would make the migration comparison meaningless.
    auto legacy = parse_legacy_app_settings(c.text);
    ASSERT_TRUE(legacy) << c.name << ": " << legacy.error();
    AppSettings expected = full_legacy_migrated();
    c.change(expected);
    EXPECT_EQ(migrate_legacy_settings(*legacy), expected) << c.name;
  }
}

// Flat texts the reader refuses. Every non-optional key is required, including
// preserve_colors_per_frame, which migration drops. A known key may not repeat, and the array form
// needs exactly 27 elements. The current grouped shape is refused because its first missing flat
// key is fps.
TEST(settings_legacy, RefusedTexts) {
  struct Case {
    const char* name;
    std::string text;
    const char* error_start;
  };
  const Case cases[] = {
      {"preserve colors missing", legacy_with("  \"preserve_colors_per_frame\": false,\n", ""),
       "missing field `preserve_colors_per_frame`"},
      {"mp4 auto missing", legacy_with(",\n  \"mp4_bitrate_auto\": false", ""), "missing field `mp4_bitrate_auto`"},
      {"fps null", legacy_with("\"fps\": 12.5", "\"fps\": null"),
       "data did not match any variant of untagged enum FpsValue"},
      {"key twice", legacy_with("{\n", "{\n  \"loop_count\": 1,\n"), "duplicate field `loop_count`"},
      {"negative", legacy_with("\"webm_bitrate\": 1500", "\"webm_bitrate\": -1"),
       "invalid value: integer `-1`, expected u32"},
      {"string", "\"flat\"", "invalid type: string \"flat\", expected struct LegacyAppSettings"},
      {"short array", "[12.5, null]", "invalid length 2, expected struct LegacyAppSettings with 27 elements"},
      {"long array",
       R"([12.5, 640, null, true, "width", "webm", "custom", "/media/clips", 128, true, false, 3, true, "#00ff00",)"
       R"( "medium", false, false, true, 500, 70, true, 1500, 3000, false, 2500, 5000, false, 1])",
       "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF" + full_legacy_text(), ""},
      {"trailing characters", full_legacy_text() + "\n}", "trailing characters"},
      {"empty", "", ""},
      {"current shape", app_settings_to_json_pretty(default_app_settings()), "missing field `fps`"},
  };
  for (const auto& c : cases) {
    auto r = parse_legacy_app_settings(c.text);
    ASSERT_FALSE(r) << c.name;
    // As for the current file reader, an empty error_start accepts any message, but every error
    // must carry a line position.
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.name << ": " << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << c.name << ": " << r.error();
  }
}

TEST(settings_legacy, MigrationMovesTheTexts) {
  // A 1000-character folder path checks that long text survives reading, migration and a pretty
  // write.
  auto legacy = parse_legacy_app_settings(legacy_with("/media/clips", std::string(1000, 'p')));
  ASSERT_TRUE(legacy);
  // The migration is given the record by rvalue, and the path must still arrive intact.
  AppSettings migrated = migrate_legacy_settings(std::move(legacy).value());
  EXPECT_EQ(migrated.global.custom_folder_path, std::string(1000, 'p'));
  // The written form of a migrated record is the current shape, read back equal.
  auto back = parse_app_settings(app_settings_to_json_pretty(migrated));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, migrated);
}

TEST(settings_legacy, SkipsMembersOfUnknownKeysHoweverDeeplyTheyNest) {
  std::string text = testing::full_legacy_text();
  const auto plain = parse_legacy_app_settings(text);
  ASSERT_TRUE(plain) << plain.error();
  // The unknown member is inserted just after the opening brace, at index 1, nesting 131072 levels
  // deep.
  text.insert(1, "\"extra\": " + testing::deeply_nested_json(1 << 17) + ",");
  auto r = parse_legacy_app_settings(text);
  ASSERT_TRUE(r) << r.error().substr(0, 200);
  // Comparing the written forms of both migrations shows that the skipped member changed nothing.
  EXPECT_EQ(app_settings_to_json(migrate_legacy_settings(*r)), app_settings_to_json(migrate_legacy_settings(*plain)));
}

}  // namespace
}  // namespace vornak
