#include "shell/bridge.hpp"

#include <memory>

#include "commands/call_envelope.hpp"
#include "common/json.hpp"
#include "platform/random.hpp"

namespace vornak::shell {

Result<PageMessage> parse_page_message(std::string_view text) {
  // The page posts the same call object that the headless host reads, without an id.
  std::string id_json;
  auto envelope = read_call(text, id_json);
  if (!envelope) return std::move(envelope).take_error();
  PageCall& call = envelope->call;
  if (!call.args.is_bytes() && call.args.json().kind() != json::Value::Kind::object)
    return fail("invalid call: `args` must be an object");
  return PageMessage{std::move(call.command), std::move(call.args)};
}

bool split_plugin_command(std::string_view cmd, std::string& plugin, std::string& op) {
  constexpr std::string_view prefix = "plugin:";
  if (!cmd.starts_with(prefix)) return false;
  std::string_view rest = cmd.substr(prefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = std::string(rest.substr(0, bar));
  op = std::string(rest.substr(bar + 1));
  return true;
}

Result<DocumentKey> DocumentKey::generate() {
  auto key = random_hex(16);
  if (!key) return fail("no random bytes for the page's document key");
  return DocumentKey(std::move(key).value());
}

std::string DocumentKey::top_document_script(std::string_view handler, std::string_view local_prefix) const {
  // Runs before any script of the document; the key stays inside the closure. The property may be
  // replaced (tests wrap it); a frame of another origin cannot reach it at all.
  std::string script = "(function () {\n";
  script += "  if (window.top !== window || !location.href.startsWith(" + json::quote(local_prefix) + ")) return;\n";
  script += "  var handlers = window.webkit && window.webkit.messageHandlers;\n";
  script += "  var handler = handlers && handlers[" + json::quote(handler) + "];\n";
  script += "  if (!handler) return;\n";
  script += "  var post = handler.postMessage.bind(handler), key = " + json::quote(key_) + ";\n";
  script += "  Object.defineProperty(window, '__vornakPost', {\n";
  script += "    value: function (text) { return post(key + text); },\n";
  script += "    writable: true,\n";
  script += "  });\n";
  script += "})();\n";
  return script;
}

bool DocumentKey::take(std::string& message) const {
  if (key_.empty() || message.size() < key_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key_.size(); ++i) diff |= static_cast<unsigned char>(message[i] ^ key_[i]);
  if (diff != 0) return false;
  message.erase(0, key_.size());
  return true;
}

Result<void> allow_events_only(const PluginRequest& request) {
  if (request.plugin == "event") return {};
  return fail(request.plugin + "." + request.op + " not allowed");
}

Bridge::Bridge(const AppHandle& app, Dispatcher dispatcher, PermissionCheck check)
    : app_(app),
      dispatcher_(std::move(dispatcher)),
      check_(check ? std::move(check) : PermissionCheck(allow_events_only)) {}

void Bridge::add_plugin(Plugin* plugin) { plugins_.push_back(plugin); }

Plugin* Bridge::find_plugin(std::string_view name) const {
  for (Plugin* p : plugins_)
    if (p->name() == name) return p;
  return nullptr;
}

void Bridge::handle(std::string_view text, const Caller& caller, std::function<void(CallOutcome)> settle) const {
  auto message = parse_page_message(text);
  if (!message) {
    settle(CallOutcome{false, message.error()});
    return;
  }
  // A frame inside the program's page, of whatever origin, gets nothing: no facility, no command.
  // Another page in the window is refused below, as always.
  if (caller.local_page && !caller.top_document) {
    settle(CallOutcome{false, "only the page's own document may call the program, not a frame inside it"});
    return;
  }
  PluginRequest request;
  if (split_plugin_command(message->cmd, request.plugin, request.op)) {
    if (message->args.is_bytes()) {
      settle(CallOutcome{false, "plugin:" + request.plugin + "|" + request.op + " takes JSON arguments, not bytes"});
      return;
    }
    request.args = message->args.json();
    request.window_label = caller.window_label;
    request.page_url = caller.page_url;
    request.local_page = caller.local_page;
    if (auto allowed = check_(request); !allowed) {
      settle(CallOutcome{false, allowed.error()});
      return;
    }
    Plugin* plugin = find_plugin(request.plugin);
    if (!plugin) {
      settle(CallOutcome{false, "plugin " + request.plugin + " not found"});
      return;
    }
    // The plugin may settle now or later; a plugin without the operation leaves it to us.
    auto once = std::make_shared<std::function<void(CallOutcome)>>(std::move(settle));
    if (!plugin->handle(request, [once](CallOutcome outcome) { (*once)(std::move(outcome)); }))
      (*once)(CallOutcome{false, "plugin " + request.plugin + " has no operation " + request.op});
    return;
  }
  // The program's commands are open to the program's own page only: a page from any other address
  // that ends up in the window must not read the settings or start programs.
  if (!caller.local_page) {
    settle(CallOutcome{false, "the page at " + caller.page_url + " is not a local page"});
    return;
  }
  PageCall call;
  call.command = message->cmd;
  call.args = std::move(message->args);
  call.window = caller.window_label;
  if (progress_) {
    call.settle = [progress = progress_, settle](CallOutcome outcome) {
      progress->flush();
      settle(std::move(outcome));
    };
  } else {
    call.settle = settle;
  }
  if (!dispatcher_ || !dispatcher_(app_, call)) settle(CallOutcome{false, "Command " + message->cmd + " not found"});
}

}  // namespace vornak::shell
