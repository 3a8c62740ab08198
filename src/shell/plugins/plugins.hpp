#pragma once
// The shell's plugins: the page-side facilities ("plugin:<name>|<op>") that native code carries out.
// The shell registers them; the bridge checks each request against the permission table
// (shell/plugins/permissions.hpp) before it reaches a plugin.
//
// The dialog, window and webview plugins need GTK and live in vornak_shell_gtk_plugins
// (src/shell/gtk/plugins); every other factory is pure C++ (vornak_shell_plugins).

#include <memory>
#include <optional>
#include <string>

#include "platform/logging.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

class FileServer;

// The application information the "app" plugin reports.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};
// The program's own values (product name, version, identifier, shell version).
AppInfo default_app_info();

// The target under which the page's own log records are written.
inline constexpr std::string_view page_log_target = "webview";

// "log": the page's log records through the logging facility. With a configuration, init() starts
// the logging facility with it (targets and level filter) before anything else is logged.
PluginPtr make_log_plugin(std::optional<log::Config> config = std::nullopt);
// "shell": open (web, mail and telephone addresses) and execute (run a shipped sidecar to its end).
PluginPtr make_shell_plugin();
// "fs": exists, mkdir, read_dir, read_file, read_text_file, read_text_file_lines (on the runtime).
PluginPtr make_fs_plugin();
// "dialog": open, save, message, ask, confirm; scripted answers from DialogAnswers come first.
PluginPtr make_dialog_plugin();
// "path": named folders and POSIX path operations.
PluginPtr make_path_plugin();
// "app": name, version, identifier, shell_version.
PluginPtr make_app_plugin(AppInfo info = default_app_info());
// "window": state reads, start_dragging, toggle_maximize of the context's window (GTK).
PluginPtr make_window_plugin();
// "webview": get_all_webviews, webview_position, webview_size (GTK).
PluginPtr make_webview_plugin();
// "asset": base, the local-file server's address with its secret ("http://127.0.0.1:{port}/{secret}/").
PluginPtr make_asset_plugin(std::shared_ptr<FileServer> server);
// "menu", "tray", "image": every operation answers that it is not supported on this platform.
PluginPtr make_menu_plugin();
PluginPtr make_tray_plugin();
PluginPtr make_image_plugin();
// "resources": close (accepted; the shell hands out no resource handles).
PluginPtr make_resources_plugin();

// The error text of a facility this platform does not offer.
inline constexpr std::string_view not_supported_text = "not supported on this platform";

}  // namespace vornak::shell
