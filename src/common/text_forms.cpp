/*
 * Writes floats and integers as plain, JSON-writer and debug text, escapes and repairs UTF-8 with
 * ICU, splits and trims on Unicode white space, and parses unsigned and float text. decompose gets
 * the shortest round-trip digits from std::to_chars. fixed and exponent_form then lay them out,
 * and each public writer only chooses between them and spells zero, infinity and NaN. The
 * code-point scanners step through next_code_point, which turns bad bytes into U+FFFD. Float
 * parsing checks syntax before from_chars and maps out-of-range text to infinity or zero.
 */
#include "common/text_forms.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vornak::text {
namespace {

// A finite, non-zero float as its shortest round-trip digits: value = 0.DIGITS x 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros
  int point = 0;
};

// Needs a finite, non-zero value. 1234.5 prints as "1.2345e+03", giving digits "12345" and point
// 3+1=4. 100.0 prints as "1e+02", giving digits "1" and point 3.
template <class F>
Decimal decompose(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  Decimal d;
  if (!s.empty() && s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exponent = 0;
  std::string_view exp_text = s.substr(e + 1);
  // from_chars rejects a leading "+", so it is removed first.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  for (char c : mantissa)
    if (c != '.') d.digits.push_back(c);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.point = exponent + 1;
  return d;
}

std::string sign(const Decimal& d) { return d.negative ? "-" : ""; }

// 0.000DDD, DDD.DDD or DDD000 (no exponent); `min_fraction` adds ".0" to whole numbers.
std::string fixed(const Decimal& d, bool min_fraction) {
  std::string out = sign(d);
  int n = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - n), '0');
    if (min_fraction) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  }
  return out;
}

// D.DDDeX: a point after the first digit only when there are more digits, no "+", no leading zeros.
std::string exponent_form(const Decimal& d) {
  std::string out = sign(d);
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += std::to_string(d.point - 1);
  return out;
}

template <class F>
std::string special(F value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string plain_impl(F value) {
  if (!std::isfinite(value)) return special(value);
  // Zero is handled here because decompose assumes a non-zero value. Whole numbers get no ".0",
  // and large ones get no exponent: 1e20 gives twenty-one digits.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  return fixed(decompose(value), false);
}

// JSON writer's form: `max_point` is 13 for 32-bit and 16 for 64-bit floats, `min_point` -6 and -5.
template <class F>
std::string json_impl(F value, int max_point, int min_point) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  Decimal d = decompose(value);
  int n = static_cast<int>(d.digits.size());
  int last = d.point - n;  // decimal exponent of the last digit
  if (last >= 0 && d.point <= max_point) return fixed(d, true);
  if (d.point > 0 && d.point <= max_point) return fixed(d, true);
  if (d.point > min_point && d.point <= 0) return fixed(d, true);
  return exponent_form(d);
}

template <class F>
std::string debug_impl(F value) {
  if (!std::isfinite(value)) return special(value);
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  F magnitude = std::fabs(value);
  Decimal d = decompose(value);
  // The bounds are compared in F, so 0.0001 itself stays fixed and anything smaller switches to an
  // exponent.
  if (magnitude < static_cast<F>(1e-4) || magnitude >= static_cast<F>(1e16)) return exponent_form(d);
  return fixed(d, true);
}

// Next code point of a UTF-8 text; ill-formed sequences give U+FFFD and advance by their maximal subpart.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return static_cast<char32_t>(c);
}

// Values come from next_code_point, so they are valid scalar values of at most 4 bytes, which fits
// buf.
void append_utf8(std::string& out, char32_t c) {
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, static_cast<UChar32>(c));
  out.append(buf, static_cast<std::size_t>(n));
}

bool is_printable(char32_t c) {
  // Space is allowed first because U_SPACE_SEPARATOR below would escape it. Other space
  // separators, such as U+00A0, are still escaped.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

void append_unicode_escape(std::string& out, char32_t c) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(buf, res.ptr);
  out += '}';
}

// Decimal float syntax check; gives the text without a leading "+" for from_chars.
std::optional<std::string_view> float_syntax(std::string_view text, bool& negative, bool& is_word) {
  std::string_view s = text;
  negative = false;
  is_word = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  auto lower = [](std::string_view w) {
    std::string out(w);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  std::string word = lower(s);
  if (word == "inf" || word == "infinity" || word == "nan") {
    is_word = true;
    return s;
  }
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return s;
}

// Whether a well-formed decimal text beyond the type's range is too large (true) or too small.
bool overflows(std::string_view s) {
  auto e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view x = s.substr(e + 1);
    bool neg = false;
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) {
      neg = x.front() == '-';
      x.remove_prefix(1);
    }
    for (char c : x) {
      exponent = exponent * 10 + (c - '0');
      // Capping the exponent keeps the running total from overflowing long long on long exponent
      // texts.
      if (exponent > 1'000'000'000) break;
    }
    if (neg) exponent = -exponent;
  }
  auto dot = mantissa.find('.');
  long long int_digits = static_cast<long long>(dot == std::string_view::npos ? mantissa.size() : dot);
  long long first_nonzero = 0;
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') break;
    ++first_nonzero;
  }
  return int_digits - first_nonzero + exponent > 0;
}

template <class F>
std::optional<F> parse_float(std::string_view text) {
  bool negative = false, is_word = false;
  auto body = float_syntax(text, negative, is_word);
  if (!body) return std::nullopt;
  F value{};
  if (is_word) {
    // The only three-letter word starting with n is "nan"; "inf" starts with i.
    value = body->size() == 3 && (body->front() == 'n' || body->front() == 'N') ? std::numeric_limits<F>::quiet_NaN()
                                                                                : std::numeric_limits<F>::infinity();
  } else {
    auto res = std::from_chars(body->data(), body->data() + body->size(), value, std::chars_format::general);
    // from_chars leaves value unchanged on out_of_range, so it is set here to infinity or zero.
    // The sign is applied below, so "-1e999" gives -inf.
    if (res.ec == std::errc::result_out_of_range) {
      value = overflows(*body) ? std::numeric_limits<F>::infinity() : F{0};
    } else if (res.ec != std::errc{} || res.ptr != body->data() + body->size()) {
      return std::nullopt;
    }
  }
  // The sign is applied to every result, so "-nan" gives a negated NaN and "-0" gives -0.
  return negative ? -value : value;
}

}  // namespace

std::string plain_number(float value) { return plain_impl(value); }
std::string plain_number(double value) { return plain_impl(value); }
std::string plain_number(std::uint64_t value) { return std::to_string(value); }
std::string plain_number(std::int64_t value) { return std::to_string(value); }

std::string json_number(float value) { return json_impl(value, 13, -6); }
std::string json_number(double value) { return json_impl(value, 16, -5); }

std::string debug_number(float value) { return debug_impl(value); }
std::string debug_number(double value) { return debug_impl(value); }

// Ill-formed bytes arrive as U+FFFD and are printed as that character.
std::string debug_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    // A grapheme-extending mark is escaped so it shows as its own escape instead of combining with
    // the character printed before it.
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
      append_unicode_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

// {"a","b"} gives ["a", "b"], and an empty list gives [].
std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_string(items[i]);
  }
  out += ']';
  return out;
}

// ASCII bytes are copied directly. Other bytes are decoded and re-encoded, so each ill-formed part
// becomes the three bytes of U+FFFD and the output can grow.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    append_utf8(out, next_code_point(bytes, i));
  }
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The front is scanned forward and the back backward. The back scan is bounded by begin, so it
// never crosses the trimmed front. All-white-space text gives an empty view.
std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    UChar32 c;
    auto pos = static_cast<int32_t>(end);
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(begin), pos, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    end = static_cast<std::size_t>(pos);
  }
  return s.substr(begin, end - begin);
}

// start is npos outside a word. Runs of white space separate words, so no empty words are
// produced.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    bool space = is_white_space(next_code_point(s, i));
    if (space) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

// Gives the same word as the first element of split_white_space without building the vector, or an
// empty view if there is none.
std::string_view first_word(std::string_view s) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    bool space = is_white_space(next_code_point(s, i));
    if (space && start != std::string_view::npos) return s.substr(start, at - start);
    if (!space && start == std::string_view::npos) start = at;
  }
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

// Empty parts are kept: "a,,b" gives {"a","","b"}, "a," gives {"a",""}, and "" gives {""}. The
// result always has at least one part.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Uses full root-locale case mapping, so the byte length can change.
std::string to_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Converting a double outside float's range is undefined behaviour, so the overflow cases are
// handled here. A magnitude above the float maximum but below the halfway point clamps to that
// maximum. From the halfway point on it becomes infinity, with the sign kept. NaN becomes a quiet
// NaN.
float narrow_to_f32(double value) {
  constexpr double max = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from here on, round-to-nearest gives infinity.
  constexpr double overflow = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  double magnitude = std::fabs(value);
  if (magnitude <= max) return static_cast<float>(value);
  float big = magnitude >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  return value < 0 ? -big : big;
}

// Accepts an optional "+" and then decimal digits only. Leading zeros are allowed, while "", "+"
// and "-1" fail.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after every digit, so value stays at or below the 32-bit maximum before each
    // step and value*10+9 cannot wrap 64 bits. "4294967296" fails.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Same syntax for both widths, differing only in range: "1e39" is infinity as a float but finite
// as a double.
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }
std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

}  // namespace vornak::text
