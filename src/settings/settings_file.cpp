#include "settings/settings_file.hpp"

#include <mutex>
#include <string>
#include <system_error>

#include "common/diagnostic.hpp"
#include "common/text_forms.hpp"
#include "platform/file_replace.hpp"
#include "platform/logging.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "settings/legacy_settings.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSaveCommand = "save_settings";
constexpr std::string_view kSettingsArg = "settings";

// Serialises every read and write of the settings file within the process.
std::mutex& settings_file_lock() {
  static std::mutex lock;
  return lock;
}

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

// Whether the file system's metadata of the path (following symbolic links) can be looked up.
bool metadata_found(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

bool is_valid_utf8(std::string_view bytes) { return text::utf8_lossy(bytes) == bytes; }

// save_settings_file without taking the lock; the caller holds it.
Result<void> write_settings_locked(const AppHandle& app, const AppSettings& settings) {
  auto path = get_settings_path(app);
  if (!path) return std::move(path).take_error();
  std::string text = app_settings_to_json_pretty(settings);
  // Texts read from JSON are always UTF-8; a record built otherwise could hold bytes that would
  // make the file unreadable at the next load.
  if (!is_valid_utf8(text)) return fail("Failed to serialize settings: a text is not valid UTF-8");
  if (auto written = file_io::replace_file_contents(*path, text); !written)
    return fail("Failed to write settings file: " + written.error());
  log::info(log::settings, "Settings saved to: " + diagnostic_text(path->string()));
  return {};
}

}  // namespace

Result<AppSettings> app_settings_from_command_arg(const CommandArgs& args) {
  auto member = command_arg(args, kSaveCommand, kSettingsArg);
  if (!member) return std::move(member).take_error();
  auto settings = read_app_settings(**member, json::Source{});
  if (!settings) return invalid_args(kSaveCommand, kSettingsArg, settings.error());
  return settings;
}

Result<fs::path> get_settings_path(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return fail("Failed to get app data directory: " + dir.error());
  // Whatever exists under the folder's name is used as it is.
  if (!metadata_found(*dir)) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return fail("Failed to create app data directory: " + error_code_text(ec));
  }
  return paths::settings_file_in(*dir);
}

Result<AppSettings> load_settings(const AppHandle& app) {
  std::lock_guard lock(settings_file_lock());
  auto path = get_settings_path(app);
  if (!path) return std::move(path).take_error();

  if (!metadata_found(*path)) {
    log::info(log::settings, "Settings file doesn't exist, using defaults");
    return default_app_settings();
  }

  auto text = file_io::read_whole_file(*path);
  if (!text) return fail("Failed to read settings file: " + text.error());
  if (!is_valid_utf8(*text)) return fail("Failed to read settings file: stream did not contain valid UTF-8");

  if (auto current = parse_app_settings(*text)) {
    log::info(log::settings, "Settings loaded from: " + diagnostic_text(path->string()));
    return current;
  }
  if (auto legacy = parse_legacy_app_settings(*text)) {
    log::info(log::settings, "Migrating legacy settings format");
    AppSettings migrated = migrate_legacy_settings(std::move(legacy).value());
    // A failed write-back is not reported: the file keeps the flat shape and is migrated again at
    // the next load.
    (void)write_settings_locked(app, migrated);
    return migrated;
  }
  log::warn(log::settings, "Failed to parse settings, using defaults");
  return default_app_settings();
}

Result<void> save_settings(const AppHandle& app, const CommandArgs& args) {
  auto settings = app_settings_from_command_arg(args);
  if (!settings) return std::move(settings).take_error();
  return save_settings_file(app, *settings);
}

Result<void> save_settings_file(const AppHandle& app, const AppSettings& settings) {
  std::lock_guard lock(settings_file_lock());
  return write_settings_locked(app, settings);
}

}  // namespace vornak
