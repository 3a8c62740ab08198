/*
 * Decides whether a page's plugin request may run, judged against the generated capability table.
 * A Permissions object expands the table's path patterns once, replacing a leading folder variable
 * with that folder, escaped and normalised. check then tests, in order, the operation name, the
 * window label and local page, NUL characters in path-like arguments, file paths against deny and
 * then allow patterns, and the address or program to open or run. Paths are matched by a glob
 * matcher defined here that splits pattern and path into parts and treats "**" part by part.
 * check_request builds a fresh Permissions for each request and reads the user's folders only for
 * file-access calls.
 */
#include "shell/plugins/permissions.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/path_rules.hpp"
#include "platform/paths.hpp"
#include "shell/plugins/arg_pattern.hpp"
#include "shell/plugins/path_ops.hpp"
#include "shell/plugins/plugin_support.hpp"

namespace vornak::shell {

namespace fs = std::filesystem;

// ---- paths and globs ----

namespace {

// Drops empty parts, so "/a//b/" and "a/b" both give {"a", "b"}. Whether the text was absolute is
// lost here, which is why glob_match checks it before splitting.
std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// One "[...]" class at pattern[p] (p at "["); sets `end` after the class. False when malformed.
bool match_class(std::string_view pattern, std::size_t p, char c, bool& matched, std::size_t& end) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  // While first is set, a "]" directly after "[" or "[!" is taken as a member, so "[]a]" matches
  // "]" or "a".
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char lo = pattern[i];
    if (lo == '\\' && i + 1 < pattern.size()) lo = pattern[++i];
    char hi = lo;
    // A range needs a "-" followed by something other than "]", so in "[a-]" the "-" is a plain
    // member. Either end of a range may be escaped with a backslash.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hi = pattern[i + 2];
      if (hi == '\\' && i + 3 < pattern.size()) {
        hi = pattern[i + 3];
        ++i;
      }
      i += 2;
    }
    // Compared as unsigned bytes so that characters above 127 order after ASCII instead of as
    // negative values; "[a-c]" matches 'b'.
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
      hit = true;
    ++i;
  }
  if (i >= pattern.size()) return false;  // no closing "]"
  // The result is flipped for "[!...]" or "[^...]". end points past the closing "]" so the caller
  // resumes matching there.
  matched = hit != negate;
  end = i + 1;
  return true;
}

// A whole part against a part pattern ("*", "?", "[...]", "\" escapes).
bool match_part(std::string_view pattern, std::string_view text, bool literal_leading_dot) {
  // With literal_leading_dot, a part starting with "." is matched only by a pattern starting with
  // "." or an escaped dot. ".bashrc" matches ".b*" but neither "*" nor "?bashrc", and the rest of
  // the part is matched without the rule.
  if (literal_leading_dot && !text.empty() && text.front() == '.') {
    // A leading dot must be written as such.
    if (pattern.empty()) return false;
    std::size_t skip = 0;
    if (pattern.front() == '.')
      skip = 1;
    else if (pattern.size() >= 2 && pattern[0] == '\\' && pattern[1] == '.')
      skip = 2;
    else
      return false;
    return match_part(pattern.substr(skip), text.substr(1), false);
  }
  std::size_t p = 0, t = 0;
  // Star backtracking without recursion. star_p is the pattern position after the last "*", and
  // star_t is the text position that star has swallowed up to. On a mismatch the star takes one
  // more character and matching resumes after it.
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      // A class that parses but does not match, or a malformed "[" facing a character other than
      // "[", falls through to the star backtracking below.
      if (pc == '[') {
        bool matched = false;
        std::size_t end = 0;
        if (match_class(pattern, p, text[t], matched, end)) {
          if (matched) {
            p = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {  // a lone "[" is a literal
          ++p;
          ++t;
          continue;
        }
      } else {
        // A trailing backslash with nothing after it is compared as a literal backslash.
        if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[++p];
        if (pc == text[t]) {
          ++p;
          ++t;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool match_parts(const std::vector<std::string_view>& pattern, std::size_t pi,
                 const std::vector<std::string_view>& path, std::size_t si, bool literal_leading_dot) {
  while (pi < pattern.size()) {
    if (pattern[pi] == "**") {
      // Any number of parts, none included.
      for (std::size_t k = si;; ++k) {
        if (match_parts(pattern, pi + 1, path, k, literal_leading_dot)) return true;
        if (k == path.size()) return false;
        if (literal_leading_dot && path[k].front() == '.') return false;
      }
    }
    // Running out of path parts before the pattern ends means no match; each non-"**" pattern part
    // consumes exactly one path part.
    if (si == path.size() || !match_part(pattern[pi], path[si], literal_leading_dot)) return false;
    ++pi;
    ++si;
  }
  return si == path.size();
}

}  // namespace

std::string normalize_path(std::string_view path) {
  // The path facility's own lexical rule, without its trailing "/".
  std::string out = path_ops::normalize(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool glob_match(std::string_view pattern, std::string_view path, bool literal_leading_dot) {
  const bool pattern_absolute = !pattern.empty() && pattern.front() == '/';
  const bool path_absolute = !path.empty() && path.front() == '/';
  // A relative pattern never matches an absolute path, or the reverse, because splitting drops the
  // leading "/".
  if (pattern_absolute != path_absolute) return false;
  return match_parts(split_parts(pattern), 0, split_parts(path), 0, literal_leading_dot);
}

std::string glob_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Escapes exactly the characters that match_part and match_class treat specially, so a folder
    // named "my[1]" is matched literally once it is put into a pattern.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// ---- the user's folders ----

namespace {

// An unset variable and an empty one both give "", which callers treat as unknown.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The values of $XDG_CONFIG_HOME/user-dirs.dirs: lines XDG_<NAME>_DIR="$HOME/..." or "/...".
std::vector<std::pair<std::string, fs::path>> read_user_dirs(const fs::path& file, const fs::path& home) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Skips lines that are blank or start with "#" after leading blanks, as well as lines without
    // "=" or without a double-quoted value.
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(start, eq - start);
    std::string value = line.substr(eq + 1);
    if (value.size() < 2 || value.front() != '"') continue;
    std::size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    // Backslash escapes of the shell syntax the file uses.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it kept as is, so a doubled backslash gives
      // one backslash.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    fs::path path;
    // Only "$HOME", "$HOME/..." and absolute values are taken. Any other value, such as one naming
    // another variable, is skipped, so that folder keeps the default from_environment set.
    if (unescaped == "$HOME")
      path = home;
    else if (unescaped.starts_with("$HOME/"))
      path = home / unescaped.substr(6);
    else if (!unescaped.empty() && unescaped.front() == '/')
      path = unescaped;
    else
      continue;
    // Normalised, so "$HOME/./Videos/" is stored as the home folder followed by "/Videos".
    out.emplace_back(key, fs::path(normalize_path(path.string())));
  }
  return out;
}

}  // namespace

Result<UserFolders> UserFolders::from_environment() {
  std::string home = env("HOME");
  if (home.empty()) {
    // An empty $HOME falls back to paths::account_home_dir. A result that is still empty, or that
    // is relative, is refused as unknown.
    if (auto account_home = paths::account_home_dir()) home = *account_home;
  }
  if (home.empty() || home.front() != '/') return fail("the home folder is not known");
  UserFolders f;
  f.home = normalize_path(home);
  f.desktop = f.home / "Desktop";
  f.document = f.home / "Documents";
  f.download = f.home / "Downloads";
  f.picture = f.home / "Pictures";
  f.video = f.home / "Videos";
  std::string config = env("XDG_CONFIG_HOME");
  // Only an absolute $XDG_CONFIG_HOME is used; an empty or relative one falls back to
  // home/.config.
  fs::path config_dir = (!config.empty() && config.front() == '/') ? fs::path(config) : f.home / ".config";
  // A missing file or an absent key leaves the defaults set above, and a key given twice ends with
  // its last value.
  for (const auto& [key, path] : read_user_dirs(config_dir / "user-dirs.dirs", f.home)) {
    if (key == "XDG_DESKTOP_DIR")
      f.desktop = path;
    else if (key == "XDG_DOCUMENTS_DIR")
      f.document = path;
    else if (key == "XDG_DOWNLOAD_DIR")
      f.download = path;
    else if (key == "XDG_PICTURES_DIR")
      f.picture = path;
    else if (key == "XDG_VIDEOS_DIR")
      f.video = path;
  }
  return f;
}

// ---- the check ----

namespace {

// The pattern with its folder variable replaced; nothing when the folder is not known (an unknown
// folder must not turn "$VIDEO/**" into "/**").
std::optional<std::string> expand_pattern(std::string_view pattern, const UserFolders& folders) {
  // Pointers to members let one table map each variable to its UserFolders field.
  static const std::pair<std::string_view, fs::path UserFolders::*> variables[] = {
      {"$HOME", &UserFolders::home},         {"$DESKTOP", &UserFolders::desktop}, {"$DOCUMENT", &UserFolders::document},
      {"$DOWNLOAD", &UserFolders::download}, {"$PICTURE", &UserFolders::picture}, {"$VIDEO", &UserFolders::video},
  };
  for (const auto& [name, member] : variables) {
    if (pattern.starts_with(name) && (pattern.size() == name.size() || pattern[name.size()] == '/')) {
      const fs::path& folder = folders.*member;
      if (folder.empty() || !folder.is_absolute()) return std::nullopt;
      return glob_escape(normalize_path(folder.string())) + std::string(pattern.substr(name.size()));
    }
  }
  return std::string(pattern);
}

// Only string values are tested. A missing or non-string argument passes here and is left to the
// type checks in check.
bool text_with_nul(const json::Value* v) {
  return v && v->kind() == json::Value::Kind::string && contains_nul(v->as_string());
}

// The paths of every plugin that takes one, the address to open and the program to run with its
// arguments: none may hold a NUL character.
Result<void> refuse_nul(const PluginRequest& request, std::string_view op) {
  // fs and path requests carry a "path" text or a "paths" list, and every entry of the list is
  // tested.
  if (request.plugin == "fs" || request.plugin == "path") {
    if (text_with_nul(request.args.find("path"))) return invalid_argument(request, "path", nul_in_path_text);
    if (const json::Value* paths = request.args.find("paths"); paths && paths->kind() == json::Value::Kind::array) {
      for (const json::Value& p : paths->as_array())
        if (text_with_nul(&p)) return invalid_argument(request, "paths", nul_in_path_text);
    }
  }
  if (request.plugin == "dialog") {
    if (const json::Value* options = request.args.find("options");
        options && text_with_nul(options->find("defaultPath")))
      return invalid_argument(request, "options.defaultPath", nul_in_path_text);
  }
  if (op == "shell|open" && text_with_nul(request.args.find("path")))
    return invalid_argument(request, "path", nul_in_address_text);
  if (op == "shell|execute") {
    if (text_with_nul(request.args.find("program"))) return invalid_argument(request, "program", nul_in_program_text);
    if (const json::Value* args = request.args.find("args"); args && args->kind() == json::Value::Kind::array) {
      // The refusal names the argument by its 1-based number through nul_in_argument_text.
      for (std::size_t i = 0; i < args->as_array().size(); ++i)
        if (text_with_nul(&args->as_array()[i])) return invalid_argument(request, "args", nul_in_argument_text(i));
    }
  }
  return {};
}

bool label_allowed(const CapabilityTable& table, std::string_view label) {
  // Window labels use the same glob matcher without the leading-dot rule, and one matching window
  // glob is enough.
  return std::any_of(table.windows.begin(), table.windows.end(),
                     [&](std::string_view w) { return glob_match(w, label); });
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `text` begins with `scheme`, in any letter case.
bool has_scheme(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

bool address_may_be_opened(std::string_view address) {
  // Web, mail and telephone addresses only: "mailto:" and at least one character, "tel:" with an
  // optional "+" and a digit, "http://" or "https://" with a letter, a digit or "[" (an IPv6
  // host) first; no white space anywhere, nor a NUL (an argument of the opener ends there).
  // Matched by hand, in one pass: a regular-expression engine that recurses per character ends
  // the program on a long address.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\0'; }))
    return false;
  if (has_scheme(address, "mailto:")) return address.size() > 7;
  if (has_scheme(address, "tel:")) {
    std::string_view number = address.substr(4);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    // "tel:" or "tel:+" alone is refused, as is "tel:+x"; "tel:+1" passes.
    return !number.empty() && is_ascii_digit(number.front());
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!has_scheme(address, scheme)) continue;
    std::string_view host = address.substr(scheme.size());
    return !host.empty() && (is_ascii_alnum(host.front()) || host.front() == '[');
  }
  // Any other scheme, and text with no scheme, is refused.
  return false;
}

std::string nul_in_argument_text(std::size_t index) {
  // Numbered from 1: index 0 gives "argument 1 contains a NUL character".
  return "argument " + std::to_string(index + 1) + " contains a NUL character";
}

// The table is held by reference and must outlive this object. folders is used only here, to
// expand the patterns.
Permissions::Permissions(const CapabilityTable& table, UserFolders folders, bool require_literal_leading_dot)
    : table_(table), literal_leading_dot_(require_literal_leading_dot) {
  // An allow pattern naming an unknown folder is dropped, so it grants nothing.
  for (std::string_view p : table.fs_allow)
    if (auto e = expand_pattern(p, folders)) fs_allow_.push_back(std::move(*e));
  // A deny pattern of an unknown folder denies everything: better too strict than too open.
  for (std::string_view p : table.fs_deny) fs_deny_.push_back(expand_pattern(p, folders).value_or("/**"));
}

bool Permissions::path_in_scope(std::string_view path) const {
  // Empty, relative and NUL-holding paths are refused before any matching.
  if (path.empty() || path.front() != '/' || contains_nul(path)) return false;
  // ".." is resolved first, so "$HOME/../etc" is judged as "/etc".
  const std::string normal = normalize_path(path);
  // Deny patterns are tested before allow patterns, so a path matching both is refused, and a path
  // matching neither is refused too.
  for (const std::string& p : fs_deny_)
    if (glob_match(p, normal, literal_leading_dot_)) return false;
  for (const std::string& p : fs_allow_)
    if (glob_match(p, normal, literal_leading_dot_)) return true;
  return false;
}

Result<void> Permissions::check(const PluginRequest& request) const {
  // Operations are keyed as "<plugin>|<op>", the form the table stores, and the table's operations
  // must be sorted for the binary search below.
  const std::string op = request.plugin + "|" + request.op;
  // 1. The operation.
  if (!std::binary_search(table_.operations.begin(), table_.operations.end(), std::string_view(op)))
    return fail("operation " + op + " is not allowed");
  // 2. The window and the page.
  if (!label_allowed(table_, request.window_label))
    return fail("the window " + request.window_label + " may not call " + op);
  // With local_only, every request whose page is not flagged local is refused.
  if (table_.local_only && !request.local_page) return fail("the page at " + request.page_url + " is not a local page");
  // 3. Paths: none with a NUL character; file-access paths inside the scope.
  if (auto nul = refuse_nul(request, op); !nul) return nul;
  // An fs request must carry a "path" text inside the scope; a request without one is refused.
  if (request.plugin == "fs") {
    const json::Value* path = request.args.find("path");
    if (!path || path->kind() != json::Value::Kind::string) return fail("operation " + op + " needs a path");
    if (!path_in_scope(path->as_string())) return fail("path " + path->as_string() + " is not in the allowed scope");
  }
  // 4. Opening an address, running a program.
  if (op == "shell|open") {
    // shell|open carries its address in the "path" argument.
    const json::Value* address = request.args.find("path");
    if (!address || address->kind() != json::Value::Kind::string) return fail("operation shell|open needs an address");
    if (!address_may_be_opened(address->as_string()))
      return fail("the address " + address->as_string() + " may not be opened: only web, mail and telephone addresses");
  }
  if (op == "shell|execute") {
    const json::Value* program = request.args.find("program");
    if (!program || program->kind() != json::Value::Kind::string)
      return fail("operation shell|execute needs a program");
    bool sidecar = false;
    // sidecar defaults to false and is read only when options.sidecar is a boolean. The program
    // must be listed with the same sidecar flag.
    if (const json::Value* options = request.args.find("options")) {
      if (const json::Value* s = options->find("sidecar"); s && s->kind() == json::Value::Kind::boolean)
        sidecar = s->as_bool();
    }
    std::vector<std::string> args;
    // A missing or null args means no arguments. Any other non-list, or a list entry that is not a
    // text, is refused.
    if (const json::Value* a = request.args.find("args"); a && !a->is_null()) {
      if (a->kind() != json::Value::Kind::array) return fail("the arguments of shell|execute must be a list of texts");
      for (const json::Value& item : a->as_array()) {
        if (item.kind() != json::Value::Kind::string)
          return fail("the arguments of shell|execute must be a list of texts");
        args.push_back(item.as_string());
      }
    }
    const std::string& name = program->as_string();
    const CapabilityTable::Program* entry = nullptr;
    // Both the name and the sidecar flag must match; when several entries match, the last one is
    // used.
    for (const auto& p : table_.execute_allow)
      if (p.name == name && p.sidecar == sidecar) entry = &p;
    if (!entry) return fail("program " + name + " is not allowed");
    // The count must equal the entry's exactly, so a program listed with two arguments is refused
    // with one or with three.
    if (args.size() != entry->args.size())
      return fail("program " + name + " takes " + std::to_string(entry->args.size()) + " arguments, not " +
                  std::to_string(args.size()));
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto& rule = entry->args[i];
      bool ok = false;
      // Without a validator, the argument must equal the fixed text byte for byte. With one, an
      // unsupported validator refuses the request before any matching.
      if (!rule.validator) {
        ok = args[i] == rule.text;
      } else {
        // The validator must cover the whole argument.
        if (!arg_pattern::supported(rule.text))
          return fail("the validator " + std::string(rule.text) + " of program " + name + " is not supported");
        ok = arg_pattern::matches(rule.text, args[i]);
      }
      if (!ok) return fail("argument " + std::to_string(i + 1) + " of program " + name + " is not allowed: " + args[i]);
    }
  }
  return {};
}

Result<void> check_request(const PluginRequest& request) {
  // Only file access needs the user's folders.
  UserFolders folders;
  if (request.plugin == "fs") {
    auto f = UserFolders::from_environment();
    if (f) folders = std::move(f).value();
  }
  // A new Permissions is built for every request, so a change to the user's folders takes effect
  // on the next call; the leading-dot rule stays off.
  return Permissions(capability_table(), std::move(folders)).check(request);
}

}  // namespace vornak::shell
