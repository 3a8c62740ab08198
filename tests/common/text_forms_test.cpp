/*
 * Tests number formatting, debug quoting of strings, lossy UTF-8 repair, Unicode white space
 * handling, lower-casing and strict number parsing. Every float is rendered three ways. The plain
 * form never uses an exponent and drops the fraction of whole numbers. The JSON form adds ".0" to
 * whole numbers, switches to exponents outside a range, and writes null for NaN and infinities.
 * The debug form keeps NaN and inf and has its own exponent thresholds.
 */
#include "common/text_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vornak::text {
namespace {

// NaN is built inside the cases with std::nan, and since it never compares equal, only the
// produced text is compared.
constexpr float f_inf = std::numeric_limits<float>::infinity();
constexpr double d_inf = std::numeric_limits<double>::infinity();

struct F32Case {
  float value;
  const char* plain;
  const char* json;
  const char* debug;
};

class Float32Forms : public ::testing::TestWithParam<F32Case> {};

// Each case fixes the expected text of all three forms side by side, so a change to one formatter
// fails in just that column.
TEST_P(Float32Forms, AllThreeForms) {
  const auto& c = GetParam();
  EXPECT_EQ(plain_number(c.value), c.plain);
  EXPECT_EQ(json_number(c.value), c.json);
  EXPECT_EQ(debug_number(c.value), c.debug);
}

// For floats the JSON form switches to an exponent at 1e13 while 1e12 stays positional, and at
// 1.5e-7 while 0.000001 stays positional. The debug form instead writes 0.000001 as 1e-6 and keeps
// 1e13 positional.
INSTANTIATE_TEST_SUITE_P(
    Cases, Float32Forms,
    ::testing::Values(F32Case{30.0f, "30", "30.0", "30.0"}, F32Case{12.5f, "12.5", "12.5", "12.5"},
                      F32Case{29.97f, "29.97", "29.97", "29.97"}, F32Case{0.0f, "0", "0.0", "0.0"},
                      F32Case{-0.0f, "-0", "-0.0", "-0.0"}, F32Case{-1.5f, "-1.5", "-1.5", "-1.5"},
                      F32Case{0.04f, "0.04", "0.04", "0.04"}, F32Case{0.000001f, "0.000001", "0.000001", "1e-6"},
                      F32Case{1.5e-7f, "0.00000015", "1.5e-7", "1.5e-7"},
                      F32Case{1e13f, "10000000000000", "1e13", "10000000000000.0"},
                      F32Case{1e12f, "1000000000000", "1000000000000.0", "1000000000000.0"},
                      F32Case{1e16f, "10000000000000000", "1e16", "1e16"},
                      F32Case{2.5e-5f, "0.000025", "0.000025", "2.5e-5"},
                      F32Case{0.0001f, "0.0001", "0.0001", "0.0001"}, F32Case{80.0f, "80", "80.0", "80.0"},
                      F32Case{32.96f, "32.96", "32.96", "32.96"}, F32Case{std::nanf(""), "NaN", "null", "NaN"},
                      F32Case{f_inf, "inf", "null", "inf"}, F32Case{-f_inf, "-inf", "null", "-inf"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct F64Case {
  double value;
  std::string plain;
  std::string json;
  std::string debug;
};

class Float64Forms : public ::testing::TestWithParam<F64Case> {};

TEST_P(Float64Forms, AllThreeForms) {
  const auto& c = GetParam();
  EXPECT_EQ(plain_number(c.value), c.plain);
  EXPECT_EQ(json_number(c.value), c.json);
  EXPECT_EQ(debug_number(c.value), c.debug);
}

// For doubles the JSON form stays positional at 1e15 and switches at 1e16. Small values take an
// exponent at 1e-7 in JSON but already at 1e-5 in debug form. The plain form writes out every
// digit even of 1.5e300.
INSTANTIATE_TEST_SUITE_P(
    Cases, Float64Forms,
    ::testing::Values(F64Case{10.0, "10", "10.0", "10.0"}, F64Case{83.45, "83.45", "83.45", "83.45"},
                      F64Case{0.19999999999999998, "0.19999999999999998", "0.19999999999999998", "0.19999999999999998"},
                      F64Case{0.0000001, "0.0000001", "1e-7", "1e-7"}, F64Case{0.00001, "0.00001", "0.00001", "1e-5"},
                      F64Case{1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
                      F64Case{1e16, "10000000000000000", "1e16", "1e16"},
                      F64Case{1.5e300, "15" + std::string(299, '0'), "1.5e300", "1.5e300"},
                      F64Case{-2.0, "-2", "-2.0", "-2.0"}, F64Case{1500.0, "1500", "1500.0", "1500.0"},
                      F64Case{std::nan(""), "NaN", "null", "NaN"}, F64Case{-d_inf, "-inf", "null", "-inf"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DebugString, EscapesAndPrintableCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\v\\a.mp4", "\"C:\\\\v\\\\a.mp4\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"\x1b[0m", "\"\\u{1b}[0m\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},               // é is printable
      {"e\xCC\x81", "\"e\\u{301}\""},                   // combining acute accent extends a grapheme
      {"soft\xC2\xADhyphen", "\"soft\\u{ad}hyphen\""},  // format character
      {"no\xC2\xA0"
       "break",
       "\"no\\u{a0}break\""},                                        // a space separator other than U+0020
      {"\xEE\x80\x80", "\"\\u{e000}\""},                             // private use
      {"\xE2\x80\xA8", "\"\\u{2028}\""},                             // line separator
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\"\xE6\x97\xA5\xE6\x9C\xAC\""},  // CJK
      {"\xF0\x9F\x8E\xAC", "\"\xF0\x9F\x8E\xAC\""},                  // emoji
      {"it's", "\"it's\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.in), c.out) << c.in;
  EXPECT_EQ(debug_string(std::string_view("a\0b", 3)), "\"a\\0b\"");
}

// The list is bracketed and comma-space separated, with each element in debug_string form.
TEST(DebugList, ArgumentListForm) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"-i", "C:\\v\\a b.mp4", "say \"x\""}), "[\"-i\", \"C:\\\\v\\\\a b.mp4\", \"say \\\"x\\\"\"]");
}

// Each maximal ill-formed subpart becomes one U+FFFD. A truncated but valid prefix collapses to a
// single replacement, while bytes that can never begin a longer valid sequence are replaced one by
// one.
TEST(Utf8Lossy, ReplacesMaximalIllFormedSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"frame=5", "frame=5"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},                      // truncated three-byte sequence: one subpart
      {"\xF0\x80\x80", r + r + r},          // F0 80 is never valid: three subparts
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE2\x82"
       "x",
       r + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

// Trimming, first_word and splitting all use is_white_space, so the no-break space and U+0085
// separate words too. The zero-width space, U+180E and U+FEFF do not.
TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', U'0'}) EXPECT_FALSE(is_white_space(c));
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 120\r\n"), "120");
  EXPECT_EQ(trim_white_space(" \xC2\x85"), "");
  EXPECT_EQ(first_word("  120 fps= 30"), "120");
  EXPECT_EQ(first_word(" \t "), "");
  auto words = split_white_space(
      "a  b\xC2\xA0"
      "c\n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[2], "c");
}

// Mapping is full Unicode, so one code point can become two and the byte length can grow.
TEST(Lowercase, FullUnicodeCaseMapping) {
  EXPECT_EQ(to_lower("D:\\VOMRK\\Clips"), "d:\\vomrk\\clips");
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                   // İ lower-cases to two code points
}

// Only ASCII digits with an optional plus sign are accepted, with no surrounding space. A value
// above 4294967295 is refused rather than wrapped.
TEST(NumberParsing, Unsigned32) {
  EXPECT_EQ(parse_u32("120"), 120u);
  EXPECT_EQ(parse_u32("+7"), 7u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1.0", "4294967296", "0x10", "N/A"})
    EXPECT_FALSE(parse_u32(bad)) << bad;
}

// Forms like "5." and ".5", INF and Infinity are accepted. Overflow gives infinity and underflow
// gives zero. Hex floats, nan with a payload, a lone dot, a bare exponent and any surrounding
// space or trailing text are refused. NaN is checked separately because it never compares equal.
TEST(NumberParsing, Float32) {
  struct Case {
    const char* in;
    std::optional<float> out;
  };
  const Case cases[] = {{"5", 5.0f},
                        {"5.", 5.0f},
                        {".5", 0.5f},
                        {"2.50", 2.5f},
                        {"+1e3", 1000.0f},
                        {"-2.5E-1", -0.25f},
                        {"29.97", 29.97f},
                        {"1e39", f_inf},
                        {"-1e39", -f_inf},
                        {"INF", f_inf},
                        {"Infinity", f_inf},
                        {"1e-50", 0.0f},
                        {"N/A", std::nullopt},
                        {"1.2x", std::nullopt},
                        {" 5", std::nullopt},
                        {"", std::nullopt},
                        {".", std::nullopt},
                        {"1e", std::nullopt},
                        {"nan(1)", std::nullopt},
                        {"0x1p3", std::nullopt}};
  for (const auto& c : cases) {
    auto got = parse_f32(c.in);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.out) << c.in;
    }
  }
  auto nan = parse_f32("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// A double beyond the float range becomes infinity of the same sign, while 3.4028235e38 rounds to
// the float maximum.
TEST(NarrowToF32, RoundsToNearestAndOverflowsToInfinity) {
  EXPECT_EQ(narrow_to_f32(1e39), f_inf);
  EXPECT_EQ(narrow_to_f32(-1e39), -f_inf);
  EXPECT_EQ(narrow_to_f32(3.4028235e38), std::numeric_limits<float>::max());
  EXPECT_EQ(narrow_to_f32(29.97), 29.97f);
}

}  // namespace
}  // namespace vornak::text
