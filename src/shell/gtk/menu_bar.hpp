#pragma once
// The menu model as a GtkMenuBar: standard items do their work here (About box, Quit, window and
// editing actions on the web view); plain items report their id through `on_event`.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/menu.hpp"

namespace vornak::shell {

struct MenuActions {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(const MenuEvent&)> on_event;
  std::function<void()> quit;
};

GtkWidget* build_menu_bar(const Menu& menu, MenuActions actions);

// The About box: the fields of `about` that are present, nothing else.
void show_about_dialog(GtkWindow* parent, const AboutInfo& about);

}  // namespace vornak::shell
