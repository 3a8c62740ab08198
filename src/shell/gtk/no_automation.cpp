// The shipped program's automation hooks: none (see automation.hpp).

#include "shell/gtk/automation.hpp"

namespace vornak::shell::automation {

// Only the context, content manager and settings are set on the view; the window is unused, no
// automation is allowed and the page gets no test object.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings,
                               Window&) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
}

// The shipped build does nothing when a reply is released on any thread.
void on_reply_released(bool) {}

}  // namespace vornak::shell::automation
