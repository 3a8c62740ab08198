#pragma once
// The application menu as the shell models it, independent of any toolkit: a menu bar of
// submenus holding plain items, the shell's standard items and separators. Menus and submenus are
// handles: a submenu taken from a menu bar and changed is changed inside the bar. Every operation
// gives a Result; the toolkit side (gtk/menu_bar) turns the finished model into widgets.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace vornak::shell {

struct PackageInfo;

// What the standard About item shows. Absent fields are not shown.
struct AboutInfo {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  bool operator==(const AboutInfo&) const = default;
};

// The shell's predefined items; they carry the shell's labels and do their work in the shell.
enum class StandardKind {
  separator,
  about,
  quit,
  close_window,
  minimize,
  maximize,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all
};

// The id a standard item carries ("separator", "about", "quit", "close_window", ...).
std::string_view standard_id(StandardKind kind);
// The shell's label of a standard item on this platform ("_Quit", "Cu_t", ...; "" for a separator).
std::string_view standard_label(StandardKind kind);

struct PlainItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Q" style
};

struct StandardItem {
  StandardKind kind;
  std::optional<std::string> text;  // a label of its own, instead of the shell's
  std::optional<AboutInfo> about;   // About only
};

class MenuItem;

// A submenu: a text and its items. Copies share the same submenu.
class Submenu {
 public:
  Submenu(std::string id, std::string text, bool enabled = true);

  const std::string& id() const;
  const std::string& text() const;
  bool enabled() const;

  Result<std::vector<MenuItem>> items() const;
  Result<void> append(MenuItem item);
  Result<void> prepend(MenuItem item);
  // Inserts before position `position` (0 = front, size() = end).
  Result<void> insert(MenuItem item, std::size_t position);
  // Removes the item at `position`.
  Result<void> remove_at(std::size_t position);
  // Removes the first item of that id.
  Result<void> remove(std::string_view id);

  bool same_as(const Submenu& other) const { return state_ == other.state_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class MenuItem {
 public:
  MenuItem(PlainItem item) : item_(std::move(item)) {}
  MenuItem(StandardItem item) : item_(std::move(item)) {}
  MenuItem(Submenu submenu) : item_(std::move(submenu)) {}

  std::string id() const;
  // The text shown: the plain item's text, the submenu's text, the standard label or the own text.
  std::string text() const;

  const PlainItem* plain() const { return std::get_if<PlainItem>(&item_); }
  const StandardItem* standard() const { return std::get_if<StandardItem>(&item_); }
  const Submenu* submenu() const { return std::get_if<Submenu>(&item_); }
  bool is_separator() const { return standard() && standard()->kind == StandardKind::separator; }

 private:
  std::variant<PlainItem, StandardItem, Submenu> item_;
};

// The menu bar: a list of items (submenus, normally). Copies share the same bar.
class Menu {
 public:
  Menu();
  // The shell's default menu bar:
  //   File (Close Window, Quit); Edit (Undo, Redo, separator, Cut, Copy, Paste, Select All);
  //   Window (Minimize, Maximize, Close Window); Help (About with the package's name and version).
  static Result<Menu> default_menu(const PackageInfo& package);

  Result<std::vector<MenuItem>> items() const;
  Result<void> append(MenuItem item);
  Result<void> prepend(MenuItem item);
  Result<void> insert(MenuItem item, std::size_t position);
  Result<void> remove_at(std::size_t position);

 private:
  Submenu root_;
};

// Item factories.
Result<MenuItem> make_about_item(std::optional<std::string> text, AboutInfo about);
Result<MenuItem> make_standard_item(StandardKind kind);
Result<MenuItem> make_separator();
// A plain item; the accelerator, when given, must be modifiers and one key joined by "+".
Result<MenuItem> make_plain_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string> accelerator);
// A submenu with its items.
Result<Submenu> make_submenu(std::string text, bool enabled, std::vector<MenuItem> items);

// An accelerator in the toolkit's form ("CmdOrCtrl+Shift+Q" -> "<Control><Shift>q"), or an error.
Result<std::string> accelerator_to_gtk(std::string_view accelerator);

// A chosen menu item.
struct MenuEvent {
  std::string id;
};

}  // namespace vornak::shell
