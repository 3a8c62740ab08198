// "window" and "webview": reads of the window's state (in physical pixels), start_dragging and
// toggle_maximize, and the web view's place and size, from the GTK window behind the context's
// WindowHost. Called on the main thread.

#include <gtk/gtk.h>

#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/window_host.hpp"

namespace vornak::shell {

namespace {

// The error text used whenever no window or web view is behind the context.
constexpr std::string_view no_window = "the window is not available";

// Negative values use negative_integer and all others unsigned_integer; for example, -40 and 1200
// are both kept exact as integers.
json::Value integer(long long i) {
  return i < 0 ? json::Value::negative_integer(i) : json::Value::unsigned_integer(static_cast<std::uint64_t>(i));
}
json::Value position(long long x, long long y) { return json::Value::object({{"x", integer(x)}, {"y", integer(y)}}); }
json::Value size(long long w, long long h) {
  return json::Value::object({{"height", integer(h)}, {"width", integer(w)}});
}
json::Value boolean(bool b) { return json::Value::boolean(b); }

// GDK gives the geometry in logical pixels and the result is multiplied by the monitor's integer
// scale. For example, a 1920x1080 monitor at (1920,0) with scale 2 reports a size of 3840x2160 at
// (3840,0). A null monitor gives null, and a monitor without a model gives a null name.
json::Value monitor(GdkMonitor* m) {
  if (!m) return json::Value::null();
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return json::Value::object({{"name", model ? json::Value::string(model) : json::Value::null()},
                              {"position", position(r.x * scale, r.y * scale)},
                              {"scaleFactor", json::Value::floating(scale)},
                              {"size", size(r.width * scale, r.height * scale)}});
}

// An unrealized window has no GdkWindow, so every state flag reads false.
GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// The pointer of the display's default seat; null when the display has no seat.
GdkDevice* pointer_of(GtkWindow* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

class GtkWindowPlugin : public TablePlugin {
 public:
  GtkWindowPlugin() : TablePlugin("window") {
    read("inner_size", [](GtkWindow* w, int s) {
      int width = 0, height = 0;
      // GTK reports logical pixels and each read multiplies by the window's scale; for example,
      // 800x600 at scale 2 gives 1600x1200.
      gtk_window_get_size(w, &width, &height);
      return size(width * s, height * s);
    });
    read("outer_size", [](GtkWindow* w, int s) {
      GdkRectangle r{};
      // Frame extents include the decorations once the window is realized; before that, the client
      // size is used.
      if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w)))
        gdk_window_get_frame_extents(g, &r);
      else
        gtk_window_get_size(w, &r.width, &r.height);
      return size(r.width * s, r.height * s);
    });
    read("inner_position", [](GtkWindow* w, int s) {
      int x = 0, y = 0;
      // The screen origin of the client area; an unrealized window reports (0,0).
      if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(g, &x, &y);
      return position(x * s, y * s);
    });
    read("outer_position", [](GtkWindow* w, int s) {
      GdkRectangle r{};
      // An unrealized window leaves the rectangle zeroed, so it reports (0,0).
      if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(g, &r);
      return position(r.x * s, r.y * s);
    });
    // The window's integer scale, sent as a floating-point number.
    read("scale_factor", [](GtkWindow*, int s) { return json::Value::floating(s); });
    read("is_maximized", [](GtkWindow* w, int) { return boolean(gtk_window_is_maximized(w)); });
    read("is_minimized", [](GtkWindow* w, int) { return boolean(state_of(w) & GDK_WINDOW_STATE_ICONIFIED); });
    read("is_fullscreen", [](GtkWindow* w, int) { return boolean(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN); });
    read("is_focused", [](GtkWindow* w, int) { return boolean(gtk_window_is_active(w)); });
    read("is_visible", [](GtkWindow* w, int) { return boolean(gtk_widget_is_visible(GTK_WIDGET(w))); });
    read("is_decorated", [](GtkWindow* w, int) { return boolean(gtk_window_get_decorated(w)); });
    read("is_resizable", [](GtkWindow* w, int) { return boolean(gtk_window_get_resizable(w)); });
    read("is_maximizable", [](GtkWindow* w, int) { return boolean(gtk_window_get_resizable(w)); });
    // Always true; nothing is read from the window.
    read("is_minimizable", [](GtkWindow*, int) { return boolean(true); });
    read("is_closable", [](GtkWindow* w, int) { return boolean(gtk_window_get_deletable(w)); });
    read("is_always_on_top", [](GtkWindow* w, int) { return boolean(state_of(w) & GDK_WINDOW_STATE_ABOVE); });
    read("is_enabled", [](GtkWindow* w, int) { return boolean(gtk_widget_is_sensitive(GTK_WIDGET(w))); });
    read("title", [](GtkWindow* w, int) {
      const char* t = gtk_window_get_title(w);
      return json::Value::string(t ? t : "");
    });
    read("theme", [](GtkWindow* w, int) {
      gboolean dark = FALSE;
      if (GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w)))
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      return json::Value::string(dark ? "dark" : "light");
    });
    read("current_monitor", [](GtkWindow* w, int) {
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
      return monitor(g ? gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), g) : nullptr);
    });
    read("primary_monitor", [](GtkWindow* w, int) {
      GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
      GdkMonitor* m = gdk_display_get_primary_monitor(d);
      // When there is no primary monitor, the first monitor is used; with no monitors at all the
      // answer is null.
      if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
      return monitor(m);
    });
    read("available_monitors", [](GtkWindow* w, int) {
      GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
      json::Value::Array list;
      for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) list.push_back(monitor(gdk_display_get_monitor(d, i)));
      return json::Value::array(std::move(list));
    });
    read("cursor_position", [](GtkWindow* w, int s) {
      int x = 0, y = 0;
      // The pointer's position on the screen, scaled by this window's factor; without a pointer
      // the answer is (0,0).
      if (GdkDevice* p = pointer_of(w)) gdk_device_get_position(p, nullptr, &x, &y);
      return position(x * s, y * s);
    });
    read("get_all_windows",
         [this](GtkWindow*, int) { return json::Value::array({json::Value::string(context()->window->label())}); });
    on("monitor_from_point", [this](const PluginRequest& request, const PluginReply& reply) {
      GtkWindow* w = window();
      if (!w) return reply_error(reply, std::string(no_window));
      // Accepts unsigned, negative and floating JSON numbers as doubles; anything else, or a
      // missing key, is an invalid argument.
      auto number = [](const json::Value* v, double& out) {
        if (!v || !v->is_number()) return false;
        switch (v->kind()) {
          case json::Value::Kind::unsigned_integer: out = static_cast<double>(v->as_unsigned()); break;
          case json::Value::Kind::negative_integer: out = static_cast<double>(v->as_negative()); break;
          default: out = v->as_float();
        }
        return true;
      };
      double x = 0, y = 0;
      if (!number(request.args.find("x"), x) || !number(request.args.find("y"), y))
        return reply_error(reply, "invalid arguments of window|monitor_from_point: expected numbers x and y");
      const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
      // The physical point is divided by the window's scale back to GDK's logical pixels, and the
      // result is truncated toward zero. For example, (3001,900) at scale 2 looks up (1500,450).
      reply_value(reply,
                  monitor(gdk_display_get_monitor_at_point(d, static_cast<int>(x / s), static_cast<int>(y / s))));
    });
    act("start_dragging", [](GtkWindow* w) {
      int x = 0, y = 0;
      if (GdkDevice* p = pointer_of(w)) gdk_device_get_position(p, nullptr, &x, &y);
      // Starts a move as if button 1 were pressed at the pointer's current screen position;
      // without a pointer the move starts at (0,0).
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    });
    act("toggle_maximize", [](GtkWindow* w) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
    });
  }

 private:
  // Null when there is no context or window behind it; read and act then reply with no_window and
  // call nothing.
  GtkWindow* window() const {
    if (!context() || !context()->window) return nullptr;
    return static_cast<GtkWindow*>(context()->window->native_window());
  }
  // The handler passes the window and its current scale factor to `fn` and replies with what `fn`
  // returns.
  void read(std::string op, std::function<json::Value(GtkWindow*, int)> fn) {
    on(std::move(op), [this, fn](const PluginRequest&, const PluginReply& reply) {
      GtkWindow* w = window();
      if (!w) return reply_error(reply, std::string(no_window));
      reply_value(reply, fn(w, gtk_widget_get_scale_factor(GTK_WIDGET(w))));
    });
  }
  // An action replies null after `fn` runs, and never reports how the window responded.
  void act(std::string op, std::function<void(GtkWindow*)> fn) {
    on(std::move(op), [this, fn](const PluginRequest&, const PluginReply& reply) {
      GtkWindow* w = window();
      if (!w) return reply_error(reply, std::string(no_window));
      fn(w);
      reply_null(reply);
    });
  }
};

class GtkWebviewPlugin : public TablePlugin {
 public:
  GtkWebviewPlugin() : TablePlugin("webview") {
    on("get_all_webviews", [this](const PluginRequest&, const PluginReply& reply) {
      // One web view is reported, sharing the window's label for both fields.
      if (!context() || !context()->window) return reply_error(reply, std::string(no_window));
      const std::string& label = context()->window->label();
      reply_value(reply, json::Value::array({json::Value::object(
                             {{"label", json::Value::string(label)}, {"windowLabel", json::Value::string(label)}})}));
    });
    on("webview_position", [this](const PluginRequest& request, const PluginReply& reply) {
      GtkWidget* v = view(request, reply);
      if (!v) return;
      GtkAllocation a;
      // The allocation is in logical pixels relative to the view's parent and is scaled like the
      // window reads; for example, 1024x700 at scale 2 gives 2048x1400.
      gtk_widget_get_allocation(v, &a);
      const int s = gtk_widget_get_scale_factor(v);
      reply_value(reply, position(a.x * s, a.y * s));
    });
    on("webview_size", [this](const PluginRequest& request, const PluginReply& reply) {
      GtkWidget* v = view(request, reply);
      if (!v) return;
      GtkAllocation a;
      gtk_widget_get_allocation(v, &a);
      const int s = gtk_widget_get_scale_factor(v);
      reply_value(reply, size(a.width * s, a.height * s));
    });
    on("internal_toggle_devtools", [](const PluginRequest&, const PluginReply& reply) {
      // Every call is rejected with this error.
      reply_error(reply, "the developer tools are turned off");
    });
  }

 private:
  // On failure this replies with the error itself and returns null, so callers only return. A
  // string label must equal the window's label; a missing or non-string label selects this
  // window's view.
  GtkWidget* view(const PluginRequest& request, const PluginReply& reply) const {
    if (!context() || !context()->window || !context()->window->native_web_view()) {
      reply_error(reply, std::string(no_window));
      return nullptr;
    }
    if (const json::Value* label = request.args.find("label");
        label && label->kind() == json::Value::Kind::string && label->as_string() != context()->window->label()) {
      reply_error(reply, "no web view has the label " + label->as_string());
      return nullptr;
    }
    return static_cast<GtkWidget*>(context()->window->native_web_view());
  }
};

}  // namespace

// Each factory gives a new plugin, which does nothing until it has a context.
PluginPtr make_window_plugin() { return std::make_unique<GtkWindowPlugin>(); }
PluginPtr make_webview_plugin() { return std::make_unique<GtkWebviewPlugin>(); }

}  // namespace vornak::shell
