#pragma once
// The settings file and the page's commands load_settings and save_settings.
//
// The file is settings.json in the application's data folder ($XDG_CONFIG_HOME/app.vornak,
// by default ~/.config/app.vornak), as the application handle's path service names it. It holds one
// AppSettings as pretty JSON; a file in the older flat shape is migrated and written back.
//
// A write normally replaces the whole file in one step, so that no reader ever sees a shortened
// file, and a failed write leaves the old file exactly as it was. Where a new file would not serve
// (the folder takes no new file, the file belongs to another user or has other hard links), the
// file is written in place and keeps its owner, mode and inode (file_io::replace_file_contents).
// load_settings and save_settings (and the write-back of a migration) are serialised by one
// process-wide lock. Every call builds the path anew; nothing is kept between calls.
//
// A program that saves settings ignores SIGXFSZ from its start
// (ignore_write_signals in platform/signals.hpp), so that a file-size limit fails the save instead of
// ending the process.

#include <filesystem>

#include "common/command_args.hpp"
#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "settings/app_settings.hpp"

namespace vornak {

// The `settings` argument of a save_settings call. Failures are the shell's rejection texts:
// "invalid args `settings` for command `save_settings`: {cause}".
Result<AppSettings> app_settings_from_command_arg(const CommandArgs& args);

// The settings file's path; creates the application's data folder when it is missing.
// "Failed to get app data directory: {error}", "Failed to create app data directory: {error}".
Result<std::filesystem::path> get_settings_path(const AppHandle& app);

// The stored settings: the defaults when there is no file or it holds neither shape, the migrated
// record for a file in the flat shape. "Failed to read settings file: {error}" when the file cannot
// be read as UTF-8 text.
Result<AppSettings> load_settings(const AppHandle& app);

// Decodes the call's `settings` argument and writes it to the file.
Result<void> save_settings(const AppHandle& app, const CommandArgs& args);

// Writes a whole record to the file as pretty JSON. "Failed to serialize settings: {error}",
// "Failed to write settings file: {error}".
Result<void> save_settings_file(const AppHandle& app, const AppSettings& settings);

}  // namespace vornak
