#include "app/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/hidden_switch.hpp"
#include "app/menu.hpp"
#include "commands/dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/logging.hpp"
#include "platform/paths.hpp"
#include "platform/process_limits.hpp"
#include "platform/runtime.hpp"
#include "platform/signals.hpp"
#include "platform/thread.hpp"
#include "shell/app_builder.hpp"
#include "shell/config.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::program {

namespace {

void report(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

Result<void> main() {
  // Where log lines go: standard output always, the log file only with the hidden switch.
  log::Config log_config;
  log_config.targets = {log::Target{log::Target::Kind::standard_output, std::nullopt}};
  if (file_logging_switch()) log_config.targets.push_back(log::Target{log::Target::Kind::log_dir, std::nullopt});
  log_config.max_level = log::Level::info;
  if (auto dir = paths::app_log_dir()) log_config.log_dir = *dir;
  log_config.default_file_name = "Vornak.log";

  // The shell's builder: the plugins in the order they are initialised, the application menu and
  // its handler, the command dispatcher and the permission check of plugin requests.
  shell::AppBuilder builder;
  builder.plugin(shell::make_log_plugin(log_config))
      .plugin(shell::make_shell_plugin())
      .plugin(shell::make_fs_plugin())
      .plugin(shell::make_dialog_plugin())
      .menu(build_app_menu)
      .on_menu_event([](const AppHandle& app, const shell::MenuEvent& event) { handle_menu_event(app, event); })
      .invoke_handler(dispatch_command)
      .permission_check(shell::check_request);

  // The application context, built on a thread of its own with a large stack while this thread
  // waits.
  std::optional<shell::Context> built;
  auto ran = run_on_big_stack_thread(context_thread_name, context_thread_stack, [&built] {
    auto context = shell::build_context();
    if (context)
      built = std::move(*context);
    else
      report("the application context could not be built: " + context.error());
  });
  if (!ran) return fail("unable to create thread with 8MiB stack: " + ran.error());
  if (!built) {
    report("the generated application context failed during creation");
    std::exit(101);
  }

  // The task runtime's threads; a system that cannot give them fails the start here.
  auto started = Runtime::start();
  if (!started) return std::move(started).take_error();
  static std::unique_ptr<Runtime> runtime = std::move(started).value();
  static PlatformApp app(runtime->executor());
  // Running conversions end with the loop: their FFmpeg gets SIGTERM, then SIGKILL.
  builder.on_exit([] { runtime->shutdown(); });
  // The shell: plugins initialised (logging starts here), menu built.
  auto shell_app = builder.build(std::move(*built), app);
  if (!shell_app) return fail("error while running the application: " + shell_app.error());

  // The event loop on this thread; its end ends the process.
  int code = (*shell_app)->run();
  std::fflush(stdout);
  std::_Exit(code);
}

int program_entry(int, char**) {
  // A limit that cannot be raised leaves the program with the one it was given.
  (void)raise_open_file_limit();
  shell::prepare_process_environment();
  ignore_write_signals();
  // Out of memory or address space while starting (std::bad_alloc), or a resource the system
  // refuses (std::system_error): reported like the other failures of the start.
  try {
    auto result = main();
    if (!result) {
      report(result.error());
      return 101;
    }
  } catch (const std::exception& ex) {
    report(std::string("the program could not start: ") + ex.what());
    return 101;
  }
  return 0;
}

}  // namespace vornak::program
