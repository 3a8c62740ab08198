#pragma once
// A shell plugin: a named group of page-side facilities ("plugin:<name>|<op>") that native code
// carries out. The bridge checks every request against the permission table before a plugin sees
// it; plugins never check permissions themselves.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/page_call.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/app_handle.hpp"

namespace vornak::shell {

// One page request of a plugin operation, as the bridge hands it on.
struct PluginRequest {
  std::string plugin;        // "fs"
  std::string op;            // "exists"
  json::Value args;          // the call's JSON arguments (an object)
  std::string window_label;  // the label of the window whose page made the call ("main")
  std::string page_url;      // the page's address when the call was made
  bool local_page = false;   // the page was served from the program's embedded files
};

// Settles a request: the value's JSON text, or the error text. May be called from any thread,
// exactly once; the bridge posts it to the main thread.
using PluginReply = std::function<void(CallOutcome)>;

class WindowHost;     // the window's facilities (dialogs, window state), see window_host.hpp
class EventHub;       // the page's event subscriptions, see events.hpp
class DialogAnswers;  // answers queued for the next dialogs (automation build), see dialog_answers.hpp
struct Context;       // the application configuration and package information, see config.hpp

// What plugins may reach of the running shell.
struct PluginContext {
  const AppHandle* app = nullptr;           // runtime executor, sidecars, events
  WindowHost* window = nullptr;             // null in tests without a window
  EventHub* events = nullptr;               // null in tests without a shell
  DialogAnswers* dialog_answers = nullptr;  // consulted by the dialog plugin before it shows a dialog
  const Context* context = nullptr;         // the configuration the shell was built from
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once while the shell is built, with the plugin's settings of the configuration (an
  // object, empty when none). An error fails the build.
  virtual Result<void> init(const json::Value& settings, PluginContext& context) {
    (void)settings;
    (void)context;
    return {};
  }
  // Carries out an operation the permission check has allowed. Called on the main thread; long
  // work goes to the runtime and replies later. Returns false (without replying) when the plugin
  // has no such operation.
  virtual bool handle(const PluginRequest& request, PluginReply reply) = 0;
};

using PluginPtr = std::unique_ptr<Plugin>;

}  // namespace vornak::shell
