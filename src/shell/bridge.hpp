#pragma once
// Page -> native: one message of the page (the JSON text that window.webkit.messageHandlers.vornak
// posts) routed to a plugin, after the permission check, or to the command dispatcher. Toolkit-free:
// the GTK side hands every message in on the main thread and posts the settle calls back to it.
//
// Message: {"cmd": "<name>", "args": {...}} or {"cmd": "<name>", "bytes": "<base64>"}.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "main/page_call.hpp"
#include "platform/app_handle.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

struct PageMessage {
  std::string cmd;
  CommandArgs args;
};

// Reads a page message (the call envelope of main/call_envelope.hpp); the error is
// "invalid call: {what is wrong}".
Result<PageMessage> parse_page_message(std::string_view text);

// "plugin:fs|exists" -> {"fs", "exists"}; false for every other command.
bool split_plugin_command(std::string_view cmd, std::string& plugin, std::string& op);

// The program's command dispatcher: takes the call (and settles it later) or returns false.
using Dispatcher = std::function<bool(const AppHandle&, PageCall&)>;
// The permission check of a plugin request: allowed, or the refusal text.
using PermissionCheck = std::function<Result<void>(const PluginRequest&)>;

// Until the permission table exists: only the event facility is allowed.
Result<void> allow_events_only(const PluginRequest& request);

// Where the calling page is.
struct Caller {
  std::string window_label = "main";
  std::string page_url;
  bool local_page = false;
};

class Bridge {
 public:
  Bridge(const AppHandle& app, Dispatcher dispatcher, PermissionCheck check);

  void add_plugin(Plugin* plugin);  // not owned; lives as long as the bridge
  Plugin* find_plugin(std::string_view name) const;

  // Routes one message. `settle` is called exactly once, from any thread (later, for commands
  // and long plugin work).
  void handle(std::string_view message, const Caller& caller, std::function<void(CallOutcome)> settle) const;

 private:
  const AppHandle& app_;
  Dispatcher dispatcher_;
  PermissionCheck check_;
  std::vector<Plugin*> plugins_;
};

}  // namespace vornak::shell
