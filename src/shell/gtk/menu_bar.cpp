/*
 * Builds a GtkMenuBar from the menu model, recursing through submenus, and wires each item's
 * activate signal to on_activate. All items share one MenuActions through a shared_ptr, so it
 * lives as long as the last connected item. Each connection owns an ItemAction holding a copy of
 * its item, deleted when the handler is disconnected. Plain items forward their id to on_event;
 * standard items act on the window or send editing commands to the web view. One accelerator group
 * carries the plain items' accelerators and Ctrl+Q for Quit, and it is added to the window when
 * there is one.
 */
#include "shell/gtk/menu_bar.hpp"

#include <memory>

namespace vornak::shell {

namespace {

// The data of one activate connection: the shared actions and a copy of the item, so the menu
// model need not outlive the bar.
struct ItemAction {
  std::shared_ptr<MenuActions> actions;
  MenuItem item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto& a = *static_cast<ItemAction*>(data);
  MenuActions& actions = *a.actions;
  // Plain items only report their id; without on_event, activating one does nothing.
  if (const PlainItem* plain = a.item.plain()) {
    if (actions.on_event) actions.on_event(MenuEvent{plain->id});
    return;
  }
  const StandardItem* standard = a.item.standard();
  if (!standard) return;
  // Editing commands go to the web view only when one was given; without one, these items do
  // nothing.
  auto edit = [&](const char* command) {
    if (actions.view) webkit_web_view_execute_editing_command(actions.view, command);
  };
  switch (standard->kind) {
    // A standard About item without about info shows a box with no fields set.
    case StandardKind::about: show_about_dialog(actions.window, standard->about.value_or(AboutInfo{})); break;
    case StandardKind::quit:
      if (actions.quit) actions.quit();
      break;
    case StandardKind::close_window:
      if (actions.window) gtk_window_close(actions.window);
      break;
    case StandardKind::minimize:
      if (actions.window) gtk_window_iconify(actions.window);
      break;
    case StandardKind::maximize:
      if (actions.window) {
        if (gtk_window_is_maximized(actions.window))
          gtk_window_unmaximize(actions.window);
        else
          gtk_window_maximize(actions.window);
      }
      break;
    case StandardKind::undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardKind::redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardKind::cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardKind::copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardKind::paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardKind::select_all: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardKind::separator: break;
  }
}

// Declared ahead because make_menu and make_widget call each other for nested submenus.
GtkWidget* make_widget(const MenuItem& item, const std::shared_ptr<MenuActions>& actions, GtkAccelGroup* accel);

GtkWidget* make_menu(const Submenu& submenu, const std::shared_ptr<MenuActions>& actions, GtkAccelGroup* accel) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  // A submenu without items gives an empty menu.
  auto items = submenu.items();
  if (items) {
    for (const MenuItem& child : *items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_widget(child, actions, accel));
  }
  return menu;
}

GtkWidget* make_widget(const MenuItem& item, const std::shared_ptr<MenuActions>& actions, GtkAccelGroup* accel) {
  if (item.is_separator()) return gtk_separator_menu_item_new();
  if (const Submenu* submenu = item.submenu()) {
    // Submenu text goes through mnemonic parsing, so an underscore marks the access key, while
    // plain items below are created with labels taken literally.
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(submenu->text().c_str());
    gtk_widget_set_sensitive(widget, submenu->enabled());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(*submenu, actions, accel));
    return widget;
  }
  GtkWidget* widget = nullptr;
  if (const PlainItem* plain = item.plain()) {
    widget = gtk_menu_item_new_with_label(plain->text.c_str());
    gtk_widget_set_sensitive(widget, plain->enabled);
    if (plain->accelerator) {
      // An accelerator that accelerator_to_gtk cannot express, or that gtk_accelerator_parse
      // leaves with key 0, gives the item no shortcut.
      if (auto gtk_accel = accelerator_to_gtk(*plain->accelerator)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
        if (key) gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      }
    }
  } else {
    const StandardItem* standard = item.standard();
    // A standard item's own text is shown literally; without it, the item's text is used as a
    // mnemonic label.
    widget = standard->text ? gtk_menu_item_new_with_label(standard->text->c_str())
                            : gtk_menu_item_new_with_mnemonic(item.text().c_str());
    // Quit always gets Ctrl+Q, whatever its text says.
    if (standard->kind == StandardKind::quit)
      gtk_widget_add_accelerator(widget, "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  }
  // The closure's destroy notifier frees the ItemAction when the handler goes away, for example
  // when the widget is destroyed.
  auto* action = new ItemAction{actions, item};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, static_cast<GConnectFlags>(0));
  return widget;
}

}  // namespace

GtkWidget* build_menu_bar(const Menu& menu, MenuActions actions) {
  auto shared = std::make_shared<MenuActions>(std::move(actions));
  GtkAccelGroup* accel = gtk_accel_group_new();
  // The group is attached only when a window was given, and shortcuts act through the window it is
  // attached to.
  if (shared->window) gtk_window_add_accel_group(shared->window, accel);
  GtkWidget* bar = gtk_menu_bar_new();
  if (auto items = menu.items()) {
    for (const MenuItem& item : *items) gtk_menu_shell_append(GTK_MENU_SHELL(bar), make_widget(item, shared, accel));
  }
  // Drops the reference from gtk_accel_group_new; once added, the window holds its own.
  g_object_unref(accel);
  return bar;
}

void show_about_dialog(GtkWindow* parent, const AboutInfo& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* box = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(box, about.name->c_str());
  if (about.version) gtk_about_dialog_set_version(box, about.version->c_str());
  if (about.comments) gtk_about_dialog_set_comments(box, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(box, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(box, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(box, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(box, about.website_label->c_str());
  if (about.authors) {
    // Authors is a single string, given as a one-entry list ended by null.
    const gchar* authors[] = {about.authors->c_str(), nullptr};
    gtk_about_dialog_set_authors(box, authors);
  }
  // No logo: GTK's own default is the icon named "image-missing" (its broken-image placeholder),
  // which no logo picture replaces while the program sets no default window icon; without an
  // icon name the image stays empty.
  gtk_about_dialog_set_logo(box, nullptr);
  gtk_about_dialog_set_logo_icon_name(box, nullptr);
  // Only a box with a parent is transient and modal; one without a parent is a free-standing
  // window.
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  // Any response, including closing the box, destroys it, so each call creates a new box.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace vornak::shell
