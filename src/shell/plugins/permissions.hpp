#pragma once
// The page's permission set: which plugin operations the page may call, from which window and page,
// and within which scopes. The table is generated at build time from
// config/capabilities/default.json; the bridge calls check_request for every "plugin:" call
// before a plugin sees it. The program's own commands are not in the table.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

// The generated table (see capability_table.cmake).
struct CapabilityTable {
  std::string_view identifier;                   // "default"
  std::span<const std::string_view> windows;     // window label globs: "main"
  bool local_only;                               // only the program's own page
  std::span<const std::string_view> operations;  // "<plugin>|<op>", sorted
  std::span<const std::string_view> fs_allow;    // path patterns: "$HOME/**", ..., "/**"
  std::span<const std::string_view> fs_deny;
  struct ProgramArg {
    bool validator;         // false: the text must be given exactly
    std::string_view text;  // the fixed text, or the validator (shell/arg_pattern.hpp) matched as a whole
  };
  struct Program {
    std::string_view name;  // "bin/shrinkle"
    bool sidecar;
    std::span<const ProgramArg> args;
  };
  std::span<const Program> execute_allow;
};
const CapabilityTable& capability_table();

// The user's named folders, as the scope's variables ($HOME, $DESKTOP, ...) stand for them.
struct UserFolders {
  std::filesystem::path home, desktop, document, download, picture, video;
  // From $HOME and the XDG user folders ($XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config);
  // a folder the file does not name gets the usual default under home (Desktop, Documents,
  // Downloads, Pictures, Videos).
  static Result<UserFolders> from_environment();
};

// Lexical normalisation of an absolute or relative POSIX path: repeated "/" folded, "." removed,
// ".." takes away the part before it (never above the root); no trailing "/" except for "/".
std::string normalize_path(std::string_view path);

// Glob matching of a whole path against a pattern: "*" and "?" within one part, "[...]" classes,
// "\" escapes, "**" as a whole part matches any number of parts (none included). With
// `literal_leading_dot`, a wildcard does not match a leading "." of a part.
bool glob_match(std::string_view pattern, std::string_view path, bool literal_leading_dot = false);
// A text with every glob metacharacter escaped (for folder paths put into patterns).
std::string glob_escape(std::string_view text);

class Permissions {
 public:
  Permissions(const CapabilityTable& table, UserFolders folders, bool require_literal_leading_dot = false);

  // The check, in this order: the operation is in the table; the window label matches and the page
  // is local; file-access paths lie inside the scope; run-and-collect names the allowed program
  // with allowed arguments. The error text says what was refused.
  Result<void> check(const PluginRequest& request) const;

  // Whether an (absolute) path lies inside the file-system scope.
  bool path_in_scope(std::string_view path) const;

 private:
  const CapabilityTable& table_;
  std::vector<std::string> fs_allow_;
  std::vector<std::string> fs_deny_;
  bool literal_leading_dot_;
};

// The shell's rule for addresses the page may open: web (http, https), mail and telephone addresses.
bool address_may_be_opened(std::string_view address);

// The refusals of a NUL character where the page hands in a path, an address to open or a program's
// argument: the system would read the text only up to the NUL. Paths get "path contains a NUL
// character" (common/path_rules.hpp), the others these.
inline constexpr std::string_view nul_in_address_text = "address contains a NUL character";
inline constexpr std::string_view nul_in_program_text = "program contains a NUL character";
// "argument {index + 1} contains a NUL character"
std::string nul_in_argument_text(std::size_t index);

// The check with the generated table and the user's folders of this moment.
Result<void> check_request(const PluginRequest& request);

}  // namespace vornak::shell
