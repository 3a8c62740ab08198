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

#include "commands/page_call.hpp"
#include "common/result.hpp"
#include "platform/app_handle.hpp"
#include "shell/events.hpp"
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
  // The message came from the window's top-level document itself (it carried the document key),
  // not from a frame inside it. Of the program's page, only its own document gets anything.
  bool top_document = false;
};

// The key of the page's own document: a random text of this run that only the window's top-level
// document gets, through a script the toolkit injects into that document alone. The handler of
// page messages is reachable from every frame of the page, whatever its origin; a frame cannot
// read the key (nor reach the page's post function unless it shares the page's origin), so a
// message that starts with the key came from the page's own document.
class DocumentKey {
 public:
  // A fresh key from the system's random source.
  static Result<DocumentKey> generate();
  explicit DocumentKey(std::string key) : key_(std::move(key)) {}

  // The script for the top-level document: in a document whose address starts with `local_prefix`,
  // it defines window.__vornakPost(text), which posts the key followed by `text` to the handler
  // `handler`; elsewhere it does nothing.
  std::string top_document_script(std::string_view handler, std::string_view local_prefix) const;
  // Whether `message` starts with the key; the key is taken off when it does.
  bool take(std::string& message) const;

 private:
  std::string key_;
};

class Bridge {
 public:
  Bridge(const AppHandle& app, Dispatcher dispatcher, PermissionCheck check);

  void add_plugin(Plugin* plugin);  // not owned; lives as long as the bridge
  Plugin* find_plugin(std::string_view name) const;
  // Progress that `progress` holds back reaches the page before each command's result (not owned;
  // lives as long as the bridge).
  void set_progress(ProgressCoalescer* progress) { progress_ = progress; }

  // Routes one message. `settle` is called exactly once, from any thread (later, for commands
  // and long plugin work).
  void handle(std::string_view message, const Caller& caller, std::function<void(CallOutcome)> settle) const;

 private:
  const AppHandle& app_;
  Dispatcher dispatcher_;
  PermissionCheck check_;
  std::vector<Plugin*> plugins_;
  ProgressCoalescer* progress_ = nullptr;
};

}  // namespace vornak::shell
