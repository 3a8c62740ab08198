/*
 * Builds the menu model the shell hands to the toolkit. Standard items map to fixed ids and
 * labels. A submenu keeps its fields and items in a shared State, so every copy of a Submenu edits
 * the same list, and a Menu is a root Submenu whose methods forward to it. The factory functions
 * check their input before wrapping it in a MenuItem, and default_menu builds the shell's bar from
 * standard items, returning the first error met. accelerator_to_gtk turns "Mod+Mod+Key" text into
 * the toolkit's "<Mod>key" form and also serves make_plain_item as its accelerator check.
 */
#include "shell/menu.hpp"

#include <atomic>
#include <cctype>

#include "shell/config.hpp"

namespace vornak::shell {

std::string_view standard_id(StandardKind kind) {
  switch (kind) {
    case StandardKind::separator: return "separator";
    case StandardKind::about: return "about";
    case StandardKind::quit: return "quit";
    case StandardKind::close_window: return "close_window";
    case StandardKind::minimize: return "minimize";
    case StandardKind::maximize: return "maximize";
    case StandardKind::undo: return "undo";
    case StandardKind::redo: return "redo";
    case StandardKind::cut: return "cut";
    case StandardKind::copy: return "copy";
    case StandardKind::paste: return "paste";
    case StandardKind::select_all: return "select_all";
  }
  return "";
}

std::string_view standard_label(StandardKind kind) {
  switch (kind) {
    case StandardKind::separator: return "";
    case StandardKind::about: return "_About";
    case StandardKind::quit: return "_Quit";
    case StandardKind::close_window: return "_Close Window";
    case StandardKind::minimize: return "_Minimize";
    case StandardKind::maximize: return "Ma_ximize";
    case StandardKind::undo: return "_Undo";
    case StandardKind::redo: return "_Redo";
    case StandardKind::cut: return "Cu_t";
    case StandardKind::copy: return "_Copy";
    case StandardKind::paste: return "_Paste";
    case StandardKind::select_all: return "Select _All";
  }
  return "";
}

// Lives behind Submenu's shared_ptr. A Submenu placed in a MenuItem still shares this State with
// the caller's handle, so items appended through that handle afterwards appear in the bar too.
struct Submenu::State {
  std::string id;
  std::string text;
  bool enabled;
  std::vector<MenuItem> items;
};

Submenu::Submenu(std::string id, std::string text, bool enabled)
    : state_(std::make_shared<State>(State{std::move(id), std::move(text), enabled, {}})) {}

const std::string& Submenu::id() const { return state_->id; }
const std::string& Submenu::text() const { return state_->text; }
bool Submenu::enabled() const { return state_->enabled; }

// Returns a copy of the vector. Reordering the copy leaves the menu as it was, but any Submenu
// elements in it still share their State, so editing one changes the menu.
Result<std::vector<MenuItem>> Submenu::items() const { return state_->items; }

// Both append and prepend go through insert, so they get its range and self-containment checks;
// append passes size(), which insert accepts as the end.
Result<void> Submenu::append(MenuItem item) { return insert(std::move(item), state_->items.size()); }
Result<void> Submenu::prepend(MenuItem item) { return insert(std::move(item), 0); }

Result<void> Submenu::insert(MenuItem item, std::size_t position) {
  // A position equal to size() is allowed and means the end. For example, with 3 items, positions
  // 0 to 3 insert and 4 fails.
  if (position > state_->items.size())
    return fail("menu position " + std::to_string(position) + " is out of range (the menu has " +
                std::to_string(state_->items.size()) + " items)");
  // same_as compares State pointers, so any copy of this same submenu is refused, not just this
  // object.
  if (const Submenu* sub = item.submenu(); sub && sub->same_as(*this)) return fail("a menu cannot hold itself");
  state_->items.insert(state_->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return {};
}

Result<void> Submenu::remove_at(std::size_t position) {
  // Unlike insert, the position must be below size(), so on an empty menu every position fails.
  if (position >= state_->items.size())
    return fail("menu position " + std::to_string(position) + " is out of range (the menu has " +
                std::to_string(state_->items.size()) + " items)");
  state_->items.erase(state_->items.begin() + static_cast<std::ptrdiff_t>(position));
  return {};
}

Result<void> Submenu::remove(std::string_view id) {
  // Scans from the front and removes only the first match. Standard items answer with standard_id,
  // so remove("separator") drops the first separator.
  for (std::size_t i = 0; i < state_->items.size(); ++i)
    if (state_->items[i].id() == id) return remove_at(i);
  return fail("the menu has no item `" + std::string(id) + "`");
}

// The variant holds exactly one alternative, so when it is neither a plain nor a standard item the
// submenu pointer is non-null.
std::string MenuItem::id() const {
  if (const auto* p = plain()) return p->id;
  if (const auto* s = standard()) return std::string(standard_id(s->kind));
  return submenu()->id();
}

std::string MenuItem::text() const {
  if (const auto* p = plain()) return p->text;
  // A standard item's own text wins over the shell's label. For example, StandardItem{quit,
  // "Exit"} shows "Exit", and without the text it shows "_Quit".
  if (const auto* s = standard()) return s->text ? *s->text : std::string(standard_label(s->kind));
  return submenu()->text();
}

// The root is named "menu_bar" and has empty text. Every Menu operation forwards to it, so copies
// of a Menu share one bar.
Menu::Menu() : root_("menu_bar", "") {}

Result<std::vector<MenuItem>> Menu::items() const { return root_.items(); }
Result<void> Menu::append(MenuItem item) { return root_.append(std::move(item)); }
Result<void> Menu::prepend(MenuItem item) { return root_.prepend(std::move(item)); }
Result<void> Menu::insert(MenuItem item, std::size_t position) { return root_.insert(std::move(item), position); }
Result<void> Menu::remove_at(std::size_t position) { return root_.remove_at(position); }

namespace {

// Numbers the ids of make_submenu ("submenu_1", "submenu_2", ...), starting at 1. Being atomic, it
// hands out distinct numbers even when submenus are made on several threads.
std::atomic<unsigned> next_submenu{1};

// Appends one standard item per kind, in the order given, and stops at the first failure.
Result<void> fill(Submenu& menu, std::initializer_list<StandardKind> kinds) {
  for (StandardKind kind : kinds) {
    auto item = make_standard_item(kind);
    if (!item) return std::move(item).take_error();
    if (auto r = menu.append(std::move(*item)); !r) return r;
  }
  return {};
}

}  // namespace

Result<Menu> Menu::default_menu(const PackageInfo& package) {
  using K = StandardKind;
  Menu bar;
  Submenu file("file", "_File");
  Submenu edit("edit", "_Edit");
  Submenu window("window", "_Window");
  Submenu help("help", "_Help");
  if (auto r = fill(file, {K::close_window, K::quit}); !r) return std::move(r).take_error();
  if (auto r = fill(edit, {K::undo, K::redo, K::separator, K::cut, K::copy, K::paste, K::select_all}); !r)
    return std::move(r).take_error();
  if (auto r = fill(window, {K::minimize, K::maximize, K::close_window}); !r) return std::move(r).take_error();
  // Only the name and version come from the package. The other AboutInfo fields stay absent, so
  // the About item does not show them.
  AboutInfo about;
  about.name = package.name;
  about.version = package.version.text();
  auto about_item = make_about_item(std::nullopt, std::move(about));
  if (!about_item) return std::move(about_item).take_error();
  if (auto r = help.append(std::move(*about_item)); !r) return std::move(r).take_error();
  // bar.append copies each Submenu handle, which shares State with the local, so the locals going
  // out of scope leaves the bar's submenus intact.
  for (Submenu* sub : {&file, &edit, &window, &help})
    if (auto r = bar.append(*sub); !r) return std::move(r).take_error();
  return bar;
}

Result<MenuItem> make_about_item(std::optional<std::string> text, AboutInfo about) {
  return MenuItem(StandardItem{StandardKind::about, std::move(text), std::move(about)});
}

Result<MenuItem> make_standard_item(StandardKind kind) {
  // About goes through make_about_item with an empty AboutInfo, so an About item always carries an
  // about value, while the other kinds carry none.
  if (kind == StandardKind::about) return make_about_item(std::nullopt, AboutInfo{});
  return MenuItem(StandardItem{kind, std::nullopt, std::nullopt});
}

Result<MenuItem> make_separator() { return make_standard_item(StandardKind::separator); }

Result<MenuItem> make_plain_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string> accelerator) {
  // The id is what MenuItem::id reports and what Submenu::remove searches for.
  if (id.empty()) return fail("a menu item needs an id");
  if (accelerator) {
    // The conversion is used only as a check. The item stores the caller's accelerator text, not
    // the converted form.
    if (auto a = accelerator_to_gtk(*accelerator); !a) return std::move(a).take_error();
  }
  return MenuItem(PlainItem{std::move(id), std::move(text), enabled, std::move(accelerator)});
}

Result<Submenu> make_submenu(std::string text, bool enabled, std::vector<MenuItem> items) {
  Submenu menu("submenu_" + std::to_string(next_submenu++), std::move(text), enabled);
  for (auto& item : items)
    if (auto r = menu.append(std::move(item)); !r) return std::move(r).take_error();
  return menu;
}

// Every part before the last "+" must be a modifier name, compared case-insensitively, and the
// last part is the key. For example, "CmdOrCtrl+Shift+Q" splits into CmdOrCtrl, Shift and Q and
// becomes "<Control><Shift>q", while "Alt+F4" becomes "<Alt>F4".
Result<std::string> accelerator_to_gtk(std::string_view accelerator) {
  auto bad = [&] { return fail("invalid accelerator `" + std::string(accelerator) + "`"); };
  std::string out;
  std::size_t start = 0;
  std::vector<std::string> parts;
  while (true) {
    std::size_t plus = accelerator.find('+', start);
    // substr with npos takes the rest of the text. There is always at least one part, even for an
    // empty accelerator, whose single empty part fails as an empty key.
    parts.emplace_back(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Writing i + 1 < size() skips the last part, which is the key, without risking unsigned
  // underflow.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m;
    for (char c : parts[i]) m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control")
      out += "<Control>";
    else if (m == "shift")
      out += "<Shift>";
    else if (m == "alt" || m == "option")
      out += "<Alt>";
    else if (m == "super" || m == "cmd" || m == "command" || m == "meta")
      out += "<Super>";
    else
      return bad();
  }
  const std::string& key = parts.back();
  // A trailing "+" leaves an empty key, so "Ctrl+" and "Ctrl++" both fail here.
  if (key.empty()) return bad();
  // Only letters and digits are accepted, so keys such as "-" or "," are refused.
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c))) return bad();
  // Only single-character keys are lowercased. Longer names such as "Delete" keep their case.
  if (key.size() == 1)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  else
    out += key;  // F1, Delete, Escape...
  return out;
}

}  // namespace vornak::shell
