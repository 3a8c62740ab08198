#pragma once
// The path plugin's operations as plain functions, with POSIX semantics ("/" the only separator).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace vornak::shell::path_ops {

// Folds repeated "/", removes "." parts, resolves ".." lexically (kept at the start of a relative
// path, dropped at the root); keeps one trailing "/"; "" gives ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalised; no parts gives ".".
std::string join(const std::vector<std::string>& parts);
// From the last absolute part on (or the current folder before the first part), normalised, without
// a trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view current_dir);
// The path without its last part: "/a/b" gives "/a", "a" gives ".", "/" gives "/".
std::string dirname(std::string_view path);
// The last part ("" for "/"), without `ext` when it ends with it (and is not only `ext`).
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// The last part's extension without the dot ("mp4"); "" when it has none (".bashrc" has none).
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace vornak::shell::path_ops
