/*
 * Builds the application menu by rewriting the first submenu of the shell's default menu, and
 * sends chosen items to a URL opener. Each shell step returns a Result, and the first failure
 * becomes the error of the whole build.
 */
#include "app/menu.hpp"

#include "platform/logging.hpp"
#include "platform/opener.hpp"
#include "shell/config.hpp"

namespace vornak::program {

shell::AboutInfo about_info() {
  shell::AboutInfo about;
  // The About box shows the product's name and version from its configuration, no icon.
  about.name = shell::generated_config().product_name;
  about.version = shell::generated_config().version;
  return about;
}

Result<shell::Menu> build_app_menu(const AppHandle&) {
  shell::AboutInfo about = about_info();
  auto context = shell::build_context();
  if (!context) return std::move(context).take_error();
  auto menu = shell::Menu::default_menu(context->package);
  if (!menu) return menu;
  auto items = menu->items();
  if (!items) return std::move(items).take_error();
  // Without a first submenu, the default menu is returned unchanged.
  if (items->empty() || !items->front().submenu()) return menu;
  shell::Submenu file = *items->front().submenu();

  auto file_items = file.items();
  if (!file_items) return std::move(file_items).take_error();
  if (!file_items->empty()) {
    // The default first entry is dropped before the new ones go in, so the positions used below
    // count from the About item at 0.
    if (auto r = file.remove_at(0); !r) return std::move(r).take_error();
  }
  auto about_item = shell::make_about_item(std::nullopt, std::move(about));
  if (!about_item) return std::move(about_item).take_error();
  if (auto r = file.prepend(std::move(*about_item)); !r) return std::move(r).take_error();
  auto separator = shell::make_separator();
  if (!separator) return std::move(separator).take_error();
  // Insert positions 1 to 3 after the prepended About item give About, separator, Bug Report,
  // separator, then the submenu's remaining entries.
  if (auto r = file.insert(std::move(*separator), 1); !r) return std::move(r).take_error();
  auto bug_report = shell::make_plain_item(std::string(bug_report_id), "Bug Report", true, std::nullopt);
  if (!bug_report) return std::move(bug_report).take_error();
  if (auto r = file.insert(std::move(*bug_report), 2); !r) return std::move(r).take_error();
  auto second_separator = shell::make_separator();
  if (!second_separator) return std::move(second_separator).take_error();
  if (auto r = file.insert(std::move(*second_separator), 3); !r) return std::move(r).take_error();
  return menu;
}

Result<void> open_in_browser(const AppHandle& app, const std::string& url, OpenFailure failed) {
  return open_with_system(url, app.executor(), std::move(failed));
}

void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event, const UrlOpener& opener) {
  // Only the Bug Report item is handled; any other id is ignored.
  if (event.id != bug_report_id) return;
  // Also from the opener's own thread, later: the logging facility takes lines from any thread.
  auto report = [](const std::string& error) { log::error(log::app, "Failed to open bug report URL: " + error); };
  // A failure to start the opener and a later failure of the started one both end in the same log
  // line.
  if (auto r = opener(app, std::string(bug_report_url), report); !r) report(r.error());
}

// Uses the system browser opener; the three-argument overload lets a different opener be passed
// in.
void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event) {
  handle_menu_event(app, event, open_in_browser);
}

}  // namespace vornak::program
