#include "app/menu.hpp"

#include "common/text_forms.hpp"
#include "platform/logging.hpp"
#include "platform/sidecar.hpp"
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
  if (items->empty() || !items->front().submenu()) return menu;
  shell::Submenu file = *items->front().submenu();

  auto file_items = file.items();
  if (!file_items) return std::move(file_items).take_error();
  if (!file_items->empty()) {
    if (auto r = file.remove_at(0); !r) return std::move(r).take_error();
  }
  auto about_item = shell::make_about_item(std::nullopt, std::move(about));
  if (!about_item) return std::move(about_item).take_error();
  if (auto r = file.prepend(std::move(*about_item)); !r) return std::move(r).take_error();
  auto separator = shell::make_separator();
  if (!separator) return std::move(separator).take_error();
  if (auto r = file.insert(std::move(*separator), 1); !r) return std::move(r).take_error();
  auto bug_report = shell::make_plain_item(std::string(bug_report_id), "Bug Report", true, std::nullopt);
  if (!bug_report) return std::move(bug_report).take_error();
  if (auto r = file.insert(std::move(*bug_report), 2); !r) return std::move(r).take_error();
  auto second_separator = shell::make_separator();
  if (!second_separator) return std::move(second_separator).take_error();
  if (auto r = file.insert(std::move(*second_separator), 3); !r) return std::move(r).take_error();
  return menu;
}

namespace {

// The opener's own words: its standard error's lines, without blank ones, joined by "; ".
std::string opener_words(const std::string& bytes) {
  std::string words, line;
  auto flush = [&] {
    auto begin = line.find_first_not_of(" \t\r");
    if (begin != std::string::npos) {
      auto end = line.find_last_not_of(" \t\r");
      if (!words.empty()) words += "; ";
      words += line.substr(begin, end - begin + 1);
    }
    line.clear();
  };
  for (char c : text::utf8_lossy(bytes)) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  return words;
}

}  // namespace

Result<void> open_in_browser(const AppHandle& app, const std::string& url, OpenFailure failed) {
  static constexpr const char* opener = "xdg-open";
  return spawn_detached(opener, {url}, app.executor(), [failed = std::move(failed)](const DetachedEnd& end) {
    if (end.code == 0) return;
    std::string error = end.code
                            ? std::string(opener) + " exited with status " + std::to_string(*end.code)
                            : std::string(opener) + " was ended by signal " + std::to_string(end.signal.value_or(0));
    std::string words = opener_words(end.stderr_bytes);
    if (!words.empty()) error += ": " + words;
    if (failed) failed(error);
  });
}

void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event, const UrlOpener& opener) {
  if (event.id != bug_report_id) return;
  // Also from the opener's own thread, later: the logging facility takes lines from any thread.
  auto report = [](const std::string& error) { log::error(log::app, "Failed to open bug report URL: " + error); };
  if (auto r = opener(app, std::string(bug_report_url), report); !r) report(r.error());
}

void handle_menu_event(const AppHandle& app, const shell::MenuEvent& event) {
  handle_menu_event(app, event, open_in_browser);
}

}  // namespace vornak::program
