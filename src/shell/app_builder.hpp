#pragma once
// The application builder and the running application (GTK 3 + WebKitGTK 4.1 behind it; this
// header shows no toolkit type).
//
//   AppBuilder builder;
//   builder.plugin(make_log_plugin(...)).plugin(...)
//          .menu(build_app_menu).on_menu_event(handle_menu_event).invoke_handler(dispatch_command);
//   auto app = builder.build(std::move(context), platform_app);   // plugins initialised, menu built
//   int code = app->run();                                        // the GLib loop on this thread
//
// run() creates the window of the configuration with its web view, serves the page under
// vornak://localhost/ (or loads the development server), carries page calls to the plugins and the
// dispatcher and engine events to the page, and returns 0 when the last window closed or Quit was
// chosen (after the exit hooks ran), or 101 after "Failed to setup app: {error}" on standard error.

#include <functional>
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/menu.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

using MenuBuilder = std::function<Result<Menu>(const AppHandle&)>;
using MenuHandler = std::function<void(const AppHandle&, const MenuEvent&)>;

class App;

// Sets the process's defaults for the web view's renderer; the program calls it first, while it has
// only its main thread (the web processes inherit the environment). A value the user set stays.
// Without a GPU, Mesa's software renderer draws every frame of the page with one thread per core, and
// those threads take the cores from FFmpeg during a batch; one thread draws this page well enough.
void prepare_process_environment();

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  // Plugins are initialised in registration order when the shell is built.
  AppBuilder& plugin(PluginPtr plugin);
  AppBuilder& menu(MenuBuilder builder);
  AppBuilder& on_menu_event(MenuHandler handler);
  AppBuilder& invoke_handler(Dispatcher dispatcher);
  // Replaces the permission check of plugin requests.
  AppBuilder& permission_check(PermissionCheck check);
  // Runs on the main thread after the loop has ended, before run() returns.
  AppBuilder& on_exit(std::function<void()> hook);

  // Initialises the plugins with their settings, builds the menu. `app` must outlive the App;
  // its events reach the page.
  Result<std::unique_ptr<App>> build(Context context, PlatformApp& app);

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  ~App();
  int run();

  struct State;

 private:
  friend class AppBuilder;
  explicit App(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vornak::shell
