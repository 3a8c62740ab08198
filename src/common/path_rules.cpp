/*
 * Answers parent, file-name and stem queries by splitting a path into an optional Windows prefix,
 * an optional root separator and component spans, then returning substrings of the caller's text,
 * so those results are only valid while that text lives. path_join instead builds a new string and
 * looks only at the end of the folder.
 */
#include "common/path_rules.hpp"

#include <vector>

namespace vornak {
namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

enum class Kind { normal, current, parent };

struct Component {
  // Offsets into the parsed text, with end exclusive.
  std::size_t begin, end;
  Kind kind;
};

struct Parsed {
  std::size_t prefix = 0;      // "C:" or "\\server\share"
  bool drive = false;          // the prefix is a drive letter
  std::size_t body_start = 0;  // after the prefix and the root separator
  std::vector<Component> components;
};

// Gives the prefix length. "C:" gives 2. For "\\srv\sh\a" the server scan stops at 5 and the share
// scan stops at 8, so "\\srv\sh" is the prefix. Three leading separators give 0.
std::size_t windows_prefix(std::string_view p, bool& drive) {
  drive = false;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    drive = true;
    return 2;
  }
  // \\server\share
  if (p.size() > 2 && is_separator(p[0], PathStyle::windows) && is_separator(p[1], PathStyle::windows) &&
      !is_separator(p[2], PathStyle::windows)) {
    std::size_t i = 2;
    while (i < p.size() && !is_separator(p[i], PathStyle::windows)) ++i;  // server
    if (i < p.size()) {
      ++i;
      while (i < p.size() && !is_separator(p[i], PathStyle::windows)) ++i;  // share
    }
    return i;
  }
  return 0;
}

// Runs of separators and a trailing separator give empty parts, which are skipped. ".." is
// recorded but not resolved, so "./a/../b" gives current, a, parent, b.
Parsed parse(std::string_view p, PathStyle style) {
  Parsed r;
  if (style == PathStyle::windows) r.prefix = windows_prefix(p, r.drive);
  std::size_t i = r.prefix;
  bool root = i < p.size() && is_separator(p[i], style);
  if (root) ++i;
  r.body_start = i;
  bool first = true;
  // "<=" lets an empty path or empty tail still take one pass; the break below ends the loop.
  while (i <= p.size()) {
    std::size_t end = i;
    while (end < p.size() && !is_separator(p[end], style)) ++end;
    std::string_view part = p.substr(i, end - i);
    if (part == "..") {
      r.components.push_back({i, end, Kind::parent});
    } else if (part == ".") {
      // Only a leading "." of a relative path counts; elsewhere it is dropped.
      if (first && r.prefix == 0 && !root) r.components.push_back({i, end, Kind::current});
    } else if (!part.empty()) {
      r.components.push_back({i, end, Kind::normal});
    }
    first = false;
    if (end >= p.size()) break;
    i = end + 1;
  }
  return r;
}

}  // namespace

// "C:\v\a.gif" has components v and a.gif, so it cuts at the end of v and gives "C:\v". "a.gif"
// gives "" and "/a" gives "/". A trailing separator is ignored: "a/b/" gives "a".
std::optional<std::string_view> path_parent(std::string_view path, PathStyle style) {
  Parsed parsed = parse(path, style);
  if (parsed.components.empty()) return std::nullopt;  // empty, or only a prefix and a root
  if (parsed.components.size() == 1) return path.substr(0, parsed.body_start);
  return path.substr(0, parsed.components[parsed.components.size() - 2].end);
}

// A last ".." or leading "." is not a name, so it gives none.
std::optional<std::string_view> path_file_name(std::string_view path, PathStyle style) {
  Parsed parsed = parse(path, style);
  if (parsed.components.empty() || parsed.components.back().kind != Kind::normal) return std::nullopt;
  const Component& last = parsed.components.back();
  return path.substr(last.begin, last.end - last.begin);
}

std::optional<std::string_view> path_file_stem(std::string_view path, PathStyle style) {
  auto name = path_file_name(path, style);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // A dot at 0 keeps ".gif" whole; "a.tar.gz" gives "a.tar".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::string path_join(std::string_view folder, std::string_view name, PathStyle style) {
  std::string out(folder);
  bool need_separator = !folder.empty() && !is_separator(folder.back(), style);
  if (style == PathStyle::windows) {
    bool drive = false;
    // A bare drive such as "C:" takes no separator. A bare \\server\share prefix has drive false
    // and still gets one.
    if (windows_prefix(folder, drive) == folder.size() && drive) need_separator = false;
  }
  if (need_separator) out += style == PathStyle::windows ? '\\' : '/';
  out += name;
  return out;
}

}  // namespace vornak
