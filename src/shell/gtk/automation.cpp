// The automation build's hooks (see automation.hpp): linked into vornak-automation only.

#include "shell/gtk/automation.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "shell/gtk/page_reply.hpp"

namespace vornak::shell::automation {

namespace {

// The automation build's test object: window.__vornakTest, whose calls go to the native handler
// "vornakTest" below.
constexpr const char* test_object_script = R"js((function () {
  const post = (op, args) =>
    window.webkit.messageHandlers.vornakTest
      .postMessage(JSON.stringify({ op, args }))
      .then((r) => (typeof r === 'string' ? JSON.parse(r) : r));
  window.__vornakTest = {
    // The next dialog call answers `value`: null (cancelled), a path, or a list of paths.
    queueDialogAnswer: (value) => post('queue_dialog_answer', { value: value === undefined ? null : value }),
    // The window's drag-and-drop events of a drop of these paths: enter, over, drop.
    dropPaths: (paths, position) => post('drop_paths', { paths, position: position || { x: 10, y: 10 } }),
    // A drag of these paths that leaves the window: enter, over, leave.
    cancelDrag: (paths, position) => post('cancel_drag', { paths, position: position || { x: 10, y: 10 } }),
    // The open About boxes: [{name, version, images: [what each image shown in it holds]}].
    aboutBoxes: () => post('about_boxes', {}),
  };
})();)js";

// What each shown image inside `widget` holds: "icon <name>", "picture" or "other"; an empty
// image shows nothing and is left out.
void describe_images(GtkWidget* widget, json::Writer& w) {
  // A visible image is reported even when a container above it is hidden, because the descent
  // below runs whether or not this widget is shown.
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_visible(widget)) {
    GtkImage* image = GTK_IMAGE(widget);
    switch (gtk_image_get_storage_type(image)) {
      case GTK_IMAGE_EMPTY: break;
      case GTK_IMAGE_ICON_NAME: {
        const gchar* name = nullptr;
        // A missing icon name still yields an entry, written as "icon " with nothing after the
        // space.
        gtk_image_get_icon_name(image, &name, nullptr);
        w.string(std::string("icon ") + (name ? name : ""));
        break;
      }
      // Every other storage type, such as a GIcon or an animation, is reported as "other".
      case GTK_IMAGE_PIXBUF: w.string("picture"); break;
      default: w.string("other"); break;
    }
  }
  // gtk_container_forall also visits a container's internal children, so images that belong to the
  // dialog's own parts are found as well as added ones.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { describe_images(child, *static_cast<json::Writer*>(data)); }, &w);
}

// The answer is a JSON array with one object for each visible About dialog among the toplevels, in
// list order; with none open it is "[]".
std::string describe_about_boxes() {
  json::Writer w;
  w.begin_array();
  // The list does not hold references to the windows, so freeing it with g_list_free afterwards
  // leaves the dialogs untouched.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (!GTK_IS_ABOUT_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkAboutDialog* box = GTK_ABOUT_DIALOG(l->data);
    const gchar* name = gtk_about_dialog_get_program_name(box);
    const gchar* version = gtk_about_dialog_get_version(box);
    // A null program name or version is written as empty text, never as JSON null.
    w.begin_object().key("name").string(name ? name : "").key("version").string(version ? version : "");
    w.key("images").begin_array();
    describe_images(GTK_WIDGET(box), w);
    w.end_array().end_object();
  }
  g_list_free(toplevels);
  w.end_array();
  return w.take();
}

// The ops are checked in this order: "about_boxes" and "queue_dialog_answer" need no paths; every
// other op must first pass the `paths` checks. An unknown op without a valid `paths` list
// therefore fails with "`paths` must be a list" instead of "unknown test call".
Result<std::string> on_test_call(Window& w, std::string_view text) {
  auto message = json::parse_argument(text);
  // Text that is not JSON, or not a JSON object, fails here. This includes the empty text that
  // on_test_message passes for a non-string message.
  if (!message || message->kind() != json::Value::Kind::object) return fail("invalid test call");
  const json::Value* op = message->find("op");
  const json::Value* args = message->find("args");
  if (!op || op->kind() != json::Value::Kind::string || !args) return fail("invalid test call");
  if (op->as_string() == "about_boxes") return describe_about_boxes();
  if (op->as_string() == "queue_dialog_answer") {
    const json::Value* value = args->find("value");
    // A missing `value` queues JSON null, the same answer as a cancelled dialog.
    w.answers.push(value ? *value : json::Value::null());
    // The reply is the JSON text "null", which the page's post helper parses back to null.
    return std::string("null");
  }
  const json::Value* paths = args->find("paths");
  if (!paths || paths->kind() != json::Value::Kind::array) return fail("`paths` must be a list");
  std::vector<std::string> list;
  for (const auto& p : paths->as_array()) {
    // A single non-text entry rejects the whole call before any drag event is emitted.
    if (p.kind() != json::Value::Kind::string) return fail("`paths` must be a list of texts");
    list.push_back(p.as_string());
  }
  // Without `position` the default DropPosition is kept. Calls made through the test object always
  // send one, {x: 10, y: 10} when the page gives none.
  DropPosition at;
  if (const json::Value* pos = args->find("position")) {
    // A missing or non-numeric coordinate counts as 0. For example, {x: 5, y: "a"} gives (5.0,
    // 0.0).
    auto coord = [&](const char* key) {
      const json::Value* v = pos->find(key);
      if (!v || !v->is_number()) return 0.0;
      if (v->kind() == json::Value::Kind::unsigned_integer) return static_cast<double>(v->as_unsigned());
      if (v->kind() == json::Value::Kind::negative_integer) return static_cast<double>(v->as_negative());
      return v->as_float();
    };
    at = {coord("x"), coord("y")};
  }
  // The events follow a real drop: enter with the paths, over, then drop with the paths again.
  if (op->as_string() == "drop_paths") {
    emit_drag_enter(w.hub, w.label, list, at);
    emit_drag_over(w.hub, w.label, at);
    emit_drag_drop(w.hub, w.label, list, at);
    return std::string("null");
  }
  // The cancel case sends the same enter and over, then leave, which carries no paths.
  if (op->as_string() == "cancel_drag") {
    emit_drag_enter(w.hub, w.label, list, at);
    emit_drag_over(w.hub, w.label, at);
    emit_drag_leave(w.hub, w.label);
    return std::string("null");
  }
  return fail("unknown test call " + op->as_string());
}

// The call is settled before this returns, and only the local holder keeps the reply. The holder
// is therefore released here on the main thread, which is what on_reply_released checks.
gboolean on_test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto pending = hold_reply(reply, value);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("");
  auto result = on_test_call(*static_cast<Window*>(data), text);
  g_free(text);
  settle_reply(pending, result ? CallOutcome{true, *result} : CallOutcome{false, result.error()});
  return TRUE;
}

// Each WebDriver session is labelled with the package name and its major, minor and patch numbers.
// Every view the session asks for is the window's existing view, so no new view is created for it.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, w.package.name.c_str());
  const SemVer& v = w.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<Window*>(d)->view;
                   }),
                   data);
}

// Drawing without the compositor, WebKit answers a WebDriver screenshot after the page's next
// presentation, and a page that stands still has none: the screenshot would wait for ever. One
// transparent pixel that changes once a second gives it one (so a screenshot waits a second at most).
constexpr const char* presentation_script = R"js((function () {
  var pixel = document.createElement('div');
  pixel.setAttribute('aria-hidden', 'true');
  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.5';
  document.documentElement.appendChild(pixel);
  var odd = false;
  setInterval(function () { odd = !odd; pixel.style.opacity = odd ? '0.6' : '0.5'; }, 1000);
})();)js";
}  // namespace

// The test handler and test object are added to the content manager before the view is built from
// it. The presentation pixel is added only when the settings already forbid hardware acceleration,
// the same choice the window made from its GPU check.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings,
                               Window& window) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &window);
  // The "::vornakTest" detail limits this callback to messages sent to that handler name, apart
  // from the page's own "vornak" handler.
  g_signal_connect(content, "script-message-with-reply-received::vornakTest", G_CALLBACK(on_test_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornakTest", nullptr);
  WebKitUserScript* test_script = webkit_user_script_new(test_object_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, test_script);
  webkit_user_script_unref(test_script);
  if (webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
    // The pixel script is injected at document end, so document.documentElement exists when it
    // appends the pixel.
    WebKitUserScript* presenting = webkit_user_script_new(presentation_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, presenting);
    webkit_user_script_unref(presenting);
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, "is-controlled-by-automation", TRUE, nullptr));
}

// Each reply holder calls this from its destructor. A release off the main thread stops the run at
// once with a message, so the failure surfaces at the point where it happens.
void on_reply_released(bool on_main_thread) {
  if (!on_main_thread) {
    std::fprintf(stderr, "FATAL: a WebKit reply was released off the main thread\n");
    std::abort();
  }
}

}  // namespace vornak::shell::automation
