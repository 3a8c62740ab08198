#pragma once
// The test hooks of vornak-automation, the build that the end-to-end tests drive through WebKit's
// automation: automation allowed on the web context (with the session's web view), the page's test
// object window.__vornakTest (dialog answers, injected drops, the About boxes), a pixel that keeps a
// page drawn without the compositor presenting (so that WebDriver's screenshots answer), and a stop when a
// page message's reply is released off the main thread. automation.cpp holds them and is linked
// into vornak-automation alone; the shipped vornak links no_automation.cpp, whose hooks do
// nothing, so it holds none of them. Main thread only.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/config.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/events.hpp"

namespace vornak::shell::automation {

// What the hooks reach of the window; everything here outlives the window.
struct Window {
  EventHub& hub;
  DialogAnswers& answers;
  const std::string& label;
  WebKitWebView* const& view;  // null until the view exists and after it went
  const PackageInfo& package;
};

// Creates the window's web view on `context` with `content` and `settings`; the automation build
// also allows automation on the context and gives the page its test object.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings,
                               Window& window);

// Called as a page message's reply is released, with whether that happens on the main thread.
void on_reply_released(bool on_main_thread);

}  // namespace vornak::shell::automation
