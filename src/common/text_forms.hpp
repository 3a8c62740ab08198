#pragma once
// The text forms that the whole native part shares:
// - the plain number text, in which numbers enter FFmpeg arguments and filter texts (30, 12.5, 0.0000001);
// - the JSON number texts of 32-bit and 64-bit floats (30.0, 12.5, 1e13);
// - the diagnostic text form, in which log lines and error texts embed values (Some(500), "a\\b", 30.0);
// - the list form of an argument list (["-i", "in.mp4"]);
// - bytes to text with U+FFFD for ill-formed UTF-8, and Unicode white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::text {

// Plain number text: shortest round-trip digits, never an exponent, no ".0" on whole numbers;
// not-a-number as "NaN", infinities as "inf" and "-inf".
std::string plain_number(float value);
std::string plain_number(double value);
std::string plain_number(std::uint64_t value);
std::string plain_number(std::int64_t value);
inline std::string plain_number(std::uint32_t value) { return plain_number(std::uint64_t{value}); }
inline std::string plain_number(std::int32_t value) { return plain_number(std::int64_t{value}); }

// JSON number text of a 32-bit float: whole values below 1e13 with ".0", plain decimals from 1e-6,
// exponent form otherwise (1e13, 1.5e-7); "null" when the value is not finite.
std::string json_number(float value);
// JSON number text of a 64-bit float: the same with the limits 1e16 and 1e-5.
std::string json_number(double value);

// Diagnostic form of floats: plain decimal with at least one fractional digit from 1e-4 up to
// below 1e16 (and for zero), exponent form otherwise; "NaN", "inf", "-inf".
std::string debug_number(float value);
std::string debug_number(double value);

// Diagnostic form of a text: double quotes, escapes for quote, backslash, \t \r \n \0, and \u{...}
// for other control, unprintable and grapheme-extending characters.
std::string debug_string(std::string_view text);

// List form of an argument list: ["a", "b"]; "[]" when empty.
std::string debug_list(const std::vector<std::string>& items);

// Bytes as UTF-8 text; every maximal ill-formed subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes white space at both ends of a UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// The first run of non-white-space characters of a UTF-8 text (empty when there is none).
std::string_view first_word(std::string_view text);
// Splits a UTF-8 text at white space, dropping empty words.
std::vector<std::string_view> split_white_space(std::string_view text);

// Splits a text at every occurrence of `separator` ("a::b" gives "a", "", "b"; "" gives one empty piece).
std::vector<std::string_view> split(std::string_view text, char separator);

// Full Unicode lower-casing of a UTF-8 text.
std::string to_lower(std::string_view text);

// Narrows a 64-bit float to the nearest 32-bit float; values beyond the 32-bit range become infinity.
float narrow_to_f32(double value);

// Number parsing as the progress and probe readers need it (whole text, no blanks allowed).
// Unsigned: optional "+", one or more ASCII digits, value within the type.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// Decimal floating point: optional sign, digits with an optional point (5, 5., .5), optional
// exponent; also inf, infinity and nan in any letter case. Nearest value of the type.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

}  // namespace vornak::text
