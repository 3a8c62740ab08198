#pragma once
// The application configuration compiled into the program. It is written once, in
// config/app.json, and the build turns it into the constants behind generated_config(); nothing
// read at run time changes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace vornak::shell {

struct WindowConfig {
  std::string label;  // "main"
  bool create = true;
  std::string url;  // application-relative page address ("index.html")
  std::string title;
  double width = 800, height = 600;      // logical pixels
  double min_width = 0, min_height = 0;  // the user cannot make the window smaller
  bool resizable = true;
  bool devtools = false;
  bool drag_drop = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;              // relative to the configuration folder
  std::string dev_url;                    // the development server's address (documentation only)
  std::optional<std::string> dev_server;  // set in development builds: load the page from there
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;  // absent: the shell adds no policy
  bool asset_protocol = true;
  std::vector<std::string> asset_scope;
  std::vector<std::string> capabilities;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bins;
  // Plugin name -> its settings as a JSON text (an object).
  std::vector<std::pair<std::string, std::string>> plugin_settings;
  // Package information as written.
  std::string package_name_field;  // "Vornak"
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;  // "vornak"
};

// The constants the build generated from config/app.json.
const AppConfig& generated_config();

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none
  std::string text() const;
};

// "2.0.1", "1.2.3-rc.1+abc": strict semantic versioning (no leading zeros, no missing parts).
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;  // "Vornak"
  SemVer version;
  std::string authors;  // joined with ":" as package managers do
  std::string description;
  std::string package_name;  // "vornak"
};

// What the shell is built from.
struct Context {
  AppConfig config;
  PackageInfo package;
  // Plugin name -> its settings object (parsed from the configuration).
  std::vector<std::pair<std::string, json::Value>> plugin_settings;

  const WindowConfig* window(std::string_view label) const;
  // The plugin's settings object, or an empty object.
  json::Value settings_of(std::string_view plugin) const;
};

// Builds the context from a configuration record: parses the version, the development-server
// address and each plugin's settings. Fails with a text naming what did not parse.
Result<Context> build_context(const AppConfig& config);
// The program's context, from the generated constants.
Result<Context> build_context();

}  // namespace vornak::shell
