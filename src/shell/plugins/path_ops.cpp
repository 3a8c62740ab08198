/*
 * Lexical POSIX path operations on text alone, with no file-system access. normalize splits a path
 * into its non-empty parts and rebuilds it with a stack that drops "." and cancels ".." against
 * the part before it. join and resolve first build one path text and then hand it to normalize.
 * dirname, basename and extname look only at the last "/" once trailing slashes are stripped, and
 * extname builds on basename.
 */
#include "shell/plugins/path_ops.hpp"

namespace vornak::shell::path_ops {

namespace {

// Empty parts are dropped, so "//a///b/" gives {"a", "b"} and "/" gives no parts at all.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// A lone "/" is kept so the root stays the root: "a//" gives "a" and "///" gives "/".
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // Read from the raw text before splitting, because split drops the leading and trailing empty
  // parts that carry this information.
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> stack;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." cancels the part before it unless that part is itself a kept "..". At the root it
      // is dropped, and in a relative path it is kept: "../a/../.." gives "../..", while "/.."
      // gives "/".
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!absolute) {
        stack.push_back(part);
      }
      continue;
    }
    stack.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) out += '/';
    out += stack[i];
  }
  // Only a relative path whose parts all cancel gets here, as "a/.." does, giving "." (or "./" if
  // the input ended in "/"). The root "/" needs no extra slash.
  if (out.empty()) return trailing ? "./" : ".";
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  // Joining first and normalising after means a later absolute part does not reset the path:
  // {"/a", "/b"} becomes "/a//b", normalised to "/a/b".
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view current_dir) {
  std::string path;
  bool absolute = false;
  // Walks the parts from the last, prepending each, and stops after the first absolute one, so
  // {"a", "/b", "c"} gives "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
    absolute = it->front() == '/';
  }
  // Only a relative result is put under current_dir; with no non-empty parts the result is
  // current_dir itself.
  if (!absolute) path = path.empty() ? std::string(current_dir) : std::string(current_dir) + "/" + path;
  std::string out = normalize(path);
  // normalize keeps a trailing "/", which resolve drops except for the root.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The head is stripped again so "/a//b" gives "/a". An empty head means the last part sat
  // directly under the root, so "/a" gives "/".
  std::string_view head = strip_trailing_slashes(path.substr(0, slash));
  return head.empty() ? "/" : std::string(head);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The suffix is removed only when the part is longer than it, so basename("a.txt", "a.txt")
  // stays "a.txt".
  if (ext && !ext->empty() && last.size() > ext->size() && last.ends_with(*ext)) last.remove_suffix(ext->size());
  return std::string(last);
}

std::string extname(std::string_view path) {
  std::string last = basename(path);
  std::size_t dot = last.rfind('.');
  // A dot at index 0 marks a hidden name, not an extension. "a.tar.gz" gives "gz", and "a." gives
  // "".
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot + 1);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace vornak::shell::path_ops
