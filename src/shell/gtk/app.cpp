// The shell on GTK 3 and WebKitGTK 4.1: the window "main" with its menu bar and web view, the
// page's own address scheme and the bridge between page and native (the drag-and-drop over the
// view is in drag_drop.cpp).
// Everything here runs on the main thread; other threads reach it through post_main().
#include "shell/app_builder.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/graphics.hpp"
#include "platform/logging.hpp"
#include "platform/process_limits.hpp"
#include "platform/signals.hpp"
#include "shell/assets/assets.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/events.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/drag_drop.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/page_reply.hpp"
#include "shell/plugins/file_server.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/window_host.hpp"

namespace vornak::shell {

namespace {

// The address space the program takes from here until its window is on the display (GTK, WebKitGTK
// 2.50 and the web view; measured: 5186 MiB whatever the stack limit up to 256 MiB), with room to
// spare. Most of it is reserved by the web engine: 4 GiB for JavaScript's structures and 1 GiB for
// compiled code.
constexpr std::size_t window_address_space = std::size_t{5376} << 20;

constexpr const char* page_scheme = "vornak";
constexpr const char* page_origin = "vornak://localhost/";

// The thread that builds and runs the application; GTK, WebKit and their objects live on it alone.
std::thread::id main_thread;

bool on_main_thread() { return std::this_thread::get_id() == main_thread; }

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Runs `work` on the main thread after `delay`.
void post_main_after(std::chrono::steady_clock::duration delay, std::function<void()> work) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<decltype(ms)>(ms, 1)));
  g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), drop_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// Runs `work` on the main thread: at once when called there while the loop runs, else soon.
void post_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  if (on_main_thread()) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work, heap, drop_work);
    return;
  }
  // From any other thread always through the loop: g_main_context_invoke would run `work` on the
  // calling thread whenever the main thread does not hold the context (before and after the loop).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_work, heap, drop_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

struct AppBuilder::Parts {
  std::vector<PluginPtr> plugins;
  MenuBuilder menu_builder;
  MenuHandler menu_handler;
  Dispatcher dispatcher;
  PermissionCheck check;
  std::vector<std::function<void()>> exit_hooks;
};

struct App::State : WindowHost {
  State(Context c, PlatformApp& a, AppBuilder::Parts p)
      : context(std::move(c)), app(a), parts(std::move(p)), bridge(a, parts.dispatcher, parts.check) {}

  const std::string& label() const override { return window_label; }
  void* native_window() const override { return window; }
  void* native_web_view() const override { return view; }
  void post(std::function<void()> work) override { post_main(std::move(work)); }

  Context context;
  PlatformApp& app;
  AppBuilder::Parts parts;
  EventHub hub;
  DialogAnswers answers;
  PluginContext plugin_context;
  std::shared_ptr<FileServer> file_server;
  std::vector<PluginPtr> core_plugins;  // the shell's own facilities (event, path, app, window, ...)
  // Engine events on their way to the page; shared with the engine's listener, which may still run
  // on a worker while the state goes.
  std::shared_ptr<ProgressCoalescer> progress;
  Bridge bridge;
  std::optional<Menu> menu;
  std::string window_label = "main";
  std::string start_url;
  // The address of the document now shown, taken when its load is committed: a message can only
  // come from that document, whereas the view's own address changes as soon as a navigation starts.
  std::string committed_url;
  // Where the program's own page is: its addresses start with this.
  std::string local_prefix = page_origin;
  // Only the top-level document of the program's page gets it (see DocumentKey).
  DocumentKey document_key{""};
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int open_windows = 0;

  // Drag-and-drop over the web view.
  DropTarget drop{hub, window_label};
  // What the automation build's hooks reach of the window.
  automation::Window automation_window{hub, answers, window_label, view, context.package};

  Result<void> open_window();
  void on_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  Caller caller() const;
};

// ---- Builder ----

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(PluginPtr plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::menu(MenuBuilder builder) {
  parts_->menu_builder = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuHandler handler) {
  parts_->menu_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(Dispatcher dispatcher) {
  parts_->dispatcher = std::move(dispatcher);
  return *this;
}
AppBuilder& AppBuilder::permission_check(PermissionCheck check) {
  parts_->check = std::move(check);
  return *this;
}
AppBuilder& AppBuilder::on_exit(std::function<void()> hook) {
  parts_->exit_hooks.push_back(std::move(hook));
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(Context context, PlatformApp& app) {
  main_thread = std::this_thread::get_id();
  auto state = std::make_unique<App::State>(std::move(context), app, std::move(*parts_));
  parts_ = std::make_unique<Parts>();
  App::State& s = *state;

  // Plugins keep the context by address: it lives in the state, as long as they do.
  s.plugin_context = PluginContext{&app, &s, &s.hub, &s.answers, &s.context};
  for (auto& plugin : s.parts.plugins) {
    if (auto r = plugin->init(s.context.settings_of(plugin->name()), s.plugin_context); !r)
      return fail("failed to initialize plugin `" + std::string(plugin->name()) + "`: " + r.error());
    s.bridge.add_plugin(plugin.get());
  }

  // The shell's own facilities, after the program's plugins.
  FileServer::Options server_options;
  if (s.context.config.dev_server) {
    const std::string& url = *s.context.config.dev_server;
    std::size_t host = url.find("://");
    std::size_t path = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
    server_options.allowed_origin = url.substr(0, path);
  }
  if (s.context.config.dev_server) s.local_prefix = server_options.allowed_origin + "/";
  auto key = DocumentKey::generate();
  if (!key) return std::move(key).take_error();
  s.document_key = std::move(*key);
  auto server = FileServer::start(server_options);
  if (!server) return fail("the local-file server could not start: " + server.error());
  s.file_server = std::move(*server);
  AppInfo info = default_app_info();
  info.name = s.context.package.name;
  info.version = s.context.package.version.text();
  info.identifier = s.context.config.identifier;
  s.core_plugins.push_back(make_event_plugin(s.hub));
  s.core_plugins.push_back(make_path_plugin());
  s.core_plugins.push_back(make_app_plugin(std::move(info)));
  s.core_plugins.push_back(make_window_plugin());
  s.core_plugins.push_back(make_webview_plugin());
  s.core_plugins.push_back(make_asset_plugin(s.file_server));
  s.core_plugins.push_back(make_menu_plugin());
  s.core_plugins.push_back(make_tray_plugin());
  s.core_plugins.push_back(make_image_plugin());
  s.core_plugins.push_back(make_resources_plugin());
  for (auto& plugin : s.core_plugins) {
    if (auto r = plugin->init(json::Value::object({}), s.plugin_context); !r)
      return fail("failed to initialize plugin `" + std::string(plugin->name()) + "`: " + r.error());
    s.bridge.add_plugin(plugin.get());
  }

  if (s.parts.menu_builder) {
    auto menu = s.parts.menu_builder(app);
    if (!menu) return std::move(menu).take_error();
    s.menu = std::move(*menu);
  }

  const WindowConfig* window = s.context.window("main");
  if (!window && !s.context.config.windows.empty()) window = &s.context.config.windows.front();
  if (!window) return fail("the configuration has no window");
  s.window_label = window->label;
  if (s.context.config.dev_server) {
    s.start_url = *s.context.config.dev_server;
    if (!s.start_url.ends_with('/')) s.start_url += '/';
    s.start_url += window->url;
  } else {
    s.start_url = std::string(page_origin) + window->url;
  }

  // Engine events reach every listener of the page, on the main thread, with a flood of progress
  // thinned out on the way.
  std::weak_ptr<std::atomic<bool>> alive = s.alive;
  App::State* raw = &s;
  auto self = std::make_shared<std::weak_ptr<ProgressCoalescer>>();
  s.progress = std::make_shared<ProgressCoalescer>(
      [alive, raw](std::string_view event, std::string_view payload) {
        post_main([alive, raw, event = std::string(event), payload = std::string(payload)] {
          if (auto a = alive.lock(); a && *a) raw->hub.emit(event, payload);
        });
      },
      [alive, self](std::chrono::steady_clock::duration delay) {
        post_main_after(delay, [alive, coalescer = *self] {
          auto a = alive.lock();
          auto c = coalescer.lock();
          if (a && *a && c) c->flush_due();
        });
      });
  *self = s.progress;
  s.bridge.set_progress(s.progress.get());
  app.listen(
      [progress = s.progress](std::string_view event, std::string_view payload) { progress->emit(event, payload); });
  s.hub.set_deliver([alive, raw](const std::string& webview, const std::string& script) {
    post_main([alive, raw, webview, script] {
      if (auto a = alive.lock(); !a || !*a) return;
      if (raw->view && webview == raw->window_label)
        webkit_web_view_evaluate_javascript(raw->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
  });
  return std::unique_ptr<App>(new App(std::move(state)));
}

// ---- The page's address scheme ----

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  assets::ServedFile file = assets::serve_request(path ? path : "");
  if (!file.found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page files are missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(file.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, file.media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// ---- The bridge ----

// A page call's WebKit reply and JavaScript context until the call settles. Copies of the settle
// function that hold it live on runtime workers too, and any of them may drop the last reference;
// the holder itself is always released on the main thread (see hold_reply).
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCValue* value)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Released anywhere else, WebKit's objects crash the program now and then, deep inside
    // JavaScriptCore; the test build stops at once instead.
    automation::on_reply_released(on_main_thread());
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }

  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::atomic<bool> done{false};
};

// The holder of a reply, whose last reference may go on any thread: the release is then posted to
// the main thread.
std::shared_ptr<PendingReply> hold_reply(WebKitScriptMessageReply* reply, JSCValue* value) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, value), [](PendingReply* pending) {
    if (on_main_thread())
      delete pending;
    else
      post_main([pending] { delete pending; });
  });
}

void settle_reply(const std::shared_ptr<PendingReply>& pending, const CallOutcome& outcome) {
  if (pending->done.exchange(true)) return;
  if (outcome.ok) {
    JSCValue* text = jsc_value_new_string(pending->js, outcome.text.c_str());
    webkit_script_message_reply_return_value(pending->reply, text);
    g_object_unref(text);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, outcome.text.c_str());
  }
}

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<App::State*>(data)->on_page_message(value, reply);
  return TRUE;
}

}  // namespace

Caller App::State::caller() const {
  Caller c;
  c.window_label = window_label;
  c.page_url = committed_url;
  c.local_page = c.page_url.starts_with(local_prefix);
  return c;
}

void App::State::on_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = hold_reply(reply, value);
  if (!jsc_value_is_string(value)) {
    settle_reply(pending, CallOutcome{false, "invalid call: expected a JSON text"});
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  Caller from = caller();
  from.top_document = document_key.take(message);
  std::weak_ptr<std::atomic<bool>> alive_token = alive;
  bridge.handle(message, from, [pending, alive_token](CallOutcome outcome) {
    post_main([pending, alive_token, outcome = std::move(outcome)] {
      if (auto a = alive_token.lock(); a && *a) settle_reply(pending, outcome);
    });
  });
}

Result<void> App::State::open_window() {
  const WindowConfig* config = context.window(window_label);
  WebKitWebContext* web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, page_scheme, serve_page_file, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::vornak", G_CALLBACK(on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornak", nullptr))
    return fail("the page's message handler could not be registered");
  // The handler is there in every frame; the page's own document alone gets the key to it.
  std::string key_script = document_key.top_document_script("vornak", local_prefix);
  WebKitUserScript* bridge_script =
      webkit_user_script_new(key_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config->devtools ? TRUE : FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Without a GPU the web view's compositor draws the whole window again on the processor for each
  // change of the page: with a video preview in the list about 150-200 ms of a core per change here
  // (30 ms without one), so that a batch's progress kept a core busy beside FFmpeg. Drawing without
  // the compositor repaints only what changed (3-8 ms). A choice from the user's environment stays.
  if (!gpu_drawing_available() && !g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") &&
      !g_getenv("WEBKIT_FORCE_COMPOSITING_MODE"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view = automation::create_web_view(web_context, content, settings, automation_window);
  g_object_unref(settings);
  g_object_unref(content);
  if (!view) return fail("the web view could not be created");

  // A new document drops the subscriptions of the one it replaced.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       auto& s = *static_cast<App::State*>(d);
                       const char* uri = webkit_web_view_get_uri(s.view);
                       s.committed_url = uri ? uri : "";
                       s.hub.forget_webview(s.window_label);
                     }
                   }),
                   this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("the window could not be created");
  gtk_window_set_title(GTK_WINDOW(window), config->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(config->width), static_cast<gint>(config->height));
  GdkGeometry hints{};
  hints.min_width = static_cast<gint>(config->min_width);
  hints.min_height = static_cast<gint>(config->min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config->resizable ? TRUE : FALSE);

  assets::WindowIcon icon = assets::window_icon();
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menu) {
    MenuActions actions;
    actions.window = GTK_WINDOW(window);
    actions.view = view;
    actions.on_event = [this](const MenuEvent& event) {
      if (parts.menu_handler) parts.menu_handler(app, event);
    };
    actions.quit = [] { gtk_main_quit(); };
    GtkWidget* bar = build_menu_bar(*menu, std::move(actions));
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  if (config->drag_drop) drop.attach(GTK_WIDGET(view));

  ++open_windows;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto& s = *static_cast<App::State*>(d);
                     s.window = nullptr;
                     s.view = nullptr;
                     if (--s.open_windows == 0) gtk_main_quit();
                   }),
                   this);

  webkit_web_view_load_uri(view, start_url.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

// ---- Running ----

void prepare_process_environment() { g_setenv("LP_NUM_THREADS", "1", FALSE); }

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}

App::~App() {
  if (state_) *state_->alive = false;
}

int App::run() {
  State& s = *state_;
  // GTK and the web view's engine abort the program when the address space runs out while they
  // start; under an address-space limit that leaves too little, say so instead.
  if (auto room = check_address_space(window_address_space); !room) {
    std::fprintf(stderr, "Failed to setup app: the window and its web view need %zu MiB more address space: %s\n",
                 window_address_space >> 20, room.error().c_str());
    return 101;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to setup app: %s\n", "unable to open the display (is DISPLAY set?)");
    return 101;
  }
  if (auto r = s.open_window(); !r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
    return 101;
  }
  // A termination request ends the loop as closing the window does.
  for (int signal : termination_request_signals())
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  gtk_main();
  *s.alive = false;
  for (auto& hook : s.parts.exit_hooks) hook();
  return 0;
}

}  // namespace vornak::shell
