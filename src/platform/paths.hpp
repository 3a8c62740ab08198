#pragma once
// Where the application keeps its files on this system.
//   roaming data: $XDG_CONFIG_HOME (default ~/.config), local data: $XDG_DATA_HOME (default ~/.local/share),
//   each joined with the application identifier.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vornak::paths {

inline constexpr std::string_view app_identifier = "app.vornak";
inline constexpr std::string_view settings_file_name = "settings.json";

// The user's roaming application-data folder (the folder itself, not the application's).
Result<std::filesystem::path> roaming_data_dir();
// The user's local application-data folder.
Result<std::filesystem::path> local_data_dir();

// The application's data folder: roaming data joined with the identifier. It may not exist yet.
Result<std::filesystem::path> app_data_dir();
// The application's log folder: local data joined with the identifier and "logs".
Result<std::filesystem::path> app_log_dir();

// The settings file inside the application's data folder. Every reader and writer of the settings
// file names it through this one rule.
std::filesystem::path settings_file_in(const std::filesystem::path& app_data_dir);

// The home folder that the user database gives the process's user (for when HOME is not set), or
// nothing.
std::optional<std::string> account_home_dir();

// The folder of the running executable, where the sidecar programs live.
Result<std::filesystem::path> executable_dir();

}  // namespace vornak::paths
