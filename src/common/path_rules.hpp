#pragma once
// The few path operations the conversions need, as text operations with an explicit path style, so
// that Windows paths (drive letters, "\" and "/" as separators, \\server\share) and POSIX paths follow
// the same rules on any host:
//   parent:    the path without its last component ("C:\v\a.gif" -> "C:\v"; "a.gif" -> ""; none for "", "C:\", "C:",
//   "/") file name: the last component when it is a name ("clip.gif"; none for "..", "C:\", "") stem:      the file
//   name up to its last "." (".gif" stays ".gif") join:      folder + separator + name, without a separator after an
//   empty folder, a folder that ends
//              in a separator, or a bare drive ("C:" + "cat.png" -> "C:cat.png")

#include <optional>
#include <string>
#include <string_view>

namespace vornak {

enum class PathStyle { posix, windows };

// The style of the system the program runs on.
constexpr PathStyle host_path_style() {
#ifdef _WIN32
  return PathStyle::windows;
#else
  return PathStyle::posix;
#endif
}

std::optional<std::string_view> path_parent(std::string_view path, PathStyle style);
std::optional<std::string_view> path_file_name(std::string_view path, PathStyle style);
std::optional<std::string_view> path_file_stem(std::string_view path, PathStyle style);
std::string path_join(std::string_view folder, std::string_view name, PathStyle style);

// The system reads a path only up to a NUL character, so a path with one in it names another file
// than its text says ("/etc/passwd\0.mp4" is /etc/passwd). Every path handed in from outside is
// refused with this text.
inline constexpr std::string_view nul_in_path_text = "path contains a NUL character";
constexpr bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace vornak
