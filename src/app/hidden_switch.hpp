#pragma once
// The hidden file-logging switch: on when the settings file's global.custom_folder_path, lower-cased
// (full Unicode), contains "vomrk". Read once at start-up, before logging exists; every failure
// (no folder, no file, unreadable, not UTF-8, not JSON, other shapes) simply leaves it off.

#include <filesystem>
#include <string_view>

namespace vornak::program {

inline constexpr std::string_view file_logging_keyword = "vomrk";

// The switch from the text of a settings file.
bool file_logging_switch_in_text(std::string_view text);
// The switch from a settings file.
bool file_logging_switch_in(const std::filesystem::path& settings_file);
// The switch from $XDG_CONFIG_HOME/app.vornak/settings.json (default ~/.config).
bool file_logging_switch();

}  // namespace vornak::program
