/*
 * Finds the XDG base folders from the environment, falling back to folders under $HOME, and builds
 * the application's data, log and settings paths from them. Each Result carries the first failure
 * on to its caller.
 */
#include "platform/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace vornak::paths {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the fallback under $HOME.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_under_home) {
  // A relative value is ignored, so XDG_CONFIG_HOME=conf gives $HOME/.config.
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path p(value);
    if (p.is_absolute()) return p;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // For example "neither XDG_DATA_HOME nor HOME names a folder".
    return fail(std::string("neither ") + variable + " nor HOME names a folder");
  }
  return std::filesystem::path(home) / fallback_under_home;
}

}  // namespace

Result<std::filesystem::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> app_data_dir() {
  auto base = roaming_data_dir();
  // Passes the base folder's error on unchanged.
  if (!base) return base;
  return *base / app_identifier;
}

Result<std::filesystem::path> app_log_dir() {
  auto base = local_data_dir();
  if (!base) return base;
  return *base / app_identifier / "logs";
}

std::filesystem::path settings_file_in(const std::filesystem::path& dir) { return dir / settings_file_name; }

Result<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // Reads the Linux /proc link to the running binary, so the result follows neither the current
  // folder nor argv[0].
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot determine the program's folder: " + ec.message());
  return exe.parent_path();
}

}  // namespace vornak::paths
