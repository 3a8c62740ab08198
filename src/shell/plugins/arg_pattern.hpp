#pragma once
// The argument validators of the page's program scope ("--lossy=[0-9]+"), each matched against a
// whole argument. A validator is a sequence of one-character atoms, each optionally repeated:
//   - a character that is not special, or "\" and a punctuation character ("\.", "\\", "\[");
//   - "." for any character but a line feed or a carriage return (as ECMAScript has it);
//   - "[...]" for a class of characters and ranges ("[0-9]", "[a-z_]", "[^/]"; "\" escapes in it);
//   - followed by "*" (any number), "+" (at least one) or "?" (at most one).
// Nothing else of the regular-expression language (groups, alternatives, counted repeats, anchors,
// "\d"-style classes, lazy repeats): the capability table refuses such a validator when it is built
// (supported() in a static_assert), and at check time it admits no argument.
//
// Matching keeps the set of atoms that the text read so far can have reached: time proportional to
// the argument's length times the validator's, without recursion and without backtracking, so an
// argument of any length is decided.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornak::shell::arg_pattern {

struct CharSet {
  std::array<std::uint64_t, 4> bits{};
  constexpr void add(unsigned char lo, unsigned char hi) {
    for (unsigned c = lo; c <= hi; ++c) bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  constexpr void remove(unsigned char c) { bits[c >> 6] &= ~(std::uint64_t{1} << (c & 63)); }
  constexpr void invert() {
    for (auto& b : bits) b = ~b;
  }
  constexpr bool has(unsigned char c) const { return ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
};

struct Atom {
  CharSet set;
  char repeat = 0;  // 0 (once), '*', '+' or '?'
};

namespace detail {

constexpr bool is_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

constexpr bool is_special(char c) { return std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos; }

// One character of a class at pattern[pos]; false for a form that is not supported.
constexpr bool class_char(std::string_view pattern, std::size_t& pos, unsigned char& out) {
  char c = pattern[pos];
  if (c == '\\') {
    if (pos + 1 >= pattern.size() || !is_punctuation(pattern[pos + 1])) return false;
    out = static_cast<unsigned char>(pattern[pos + 1]);
    pos += 2;
    return true;
  }
  if (c == '[') return false;  // "[:alpha:]" and the like
  out = static_cast<unsigned char>(c);
  ++pos;
  return true;
}

// The class at pattern[pos] ("["); the position after its "]", or npos.
constexpr std::size_t read_class(std::string_view pattern, std::size_t pos, CharSet& set) {
  ++pos;
  bool negate = false;
  if (pos < pattern.size() && pattern[pos] == '^') {
    negate = true;
    ++pos;
  }
  bool any = false;
  while (pos < pattern.size() && pattern[pos] != ']') {
    unsigned char lo = 0;
    if (!class_char(pattern, pos, lo)) return std::string_view::npos;
    unsigned char hi = lo;
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      ++pos;
      if (!class_char(pattern, pos, hi) || hi < lo) return std::string_view::npos;
    }
    set.add(lo, hi);
    any = true;
  }
  if (pos >= pattern.size() || !any) return std::string_view::npos;  // no "]", or "[]"
  if (negate) set.invert();
  return pos + 1;
}

}  // namespace detail

// Reads the atom at pattern[pos] into `atom`: the position after it, or npos when the text there is
// not a supported atom.
constexpr std::size_t read_atom(std::string_view pattern, std::size_t pos, Atom& atom) {
  atom = Atom{};
  const char c = pattern[pos];
  if (c == '.') {
    atom.set.add(0, 255);
    atom.set.remove('\n');
    atom.set.remove('\r');
    ++pos;
  } else if (c == '\\') {
    if (pos + 1 >= pattern.size() || !detail::is_punctuation(pattern[pos + 1])) return std::string_view::npos;
    const auto e = static_cast<unsigned char>(pattern[pos + 1]);
    atom.set.add(e, e);
    pos += 2;
  } else if (c == '[') {
    pos = detail::read_class(pattern, pos, atom.set);
    if (pos == std::string_view::npos) return pos;
  } else if (detail::is_special(c)) {
    return std::string_view::npos;
  } else {
    atom.set.add(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
    ++pos;
  }
  if (pos < pattern.size() && (pattern[pos] == '*' || pattern[pos] == '+' || pattern[pos] == '?'))
    atom.repeat = pattern[pos++];
  return pos;
}

// Whether the validator uses only the forms above.
constexpr bool supported(std::string_view pattern) {
  Atom atom;
  for (std::size_t pos = 0; pos < pattern.size();) {
    pos = read_atom(pattern, pos, atom);
    if (pos == std::string_view::npos) return false;
  }
  return true;
}

// Whether the whole of `text` matches the validator; false for a validator that is not supported.
bool matches(std::string_view pattern, std::string_view text);

}  // namespace vornak::shell::arg_pattern
