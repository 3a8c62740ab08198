#include "shell/bridge.hpp"

#include <memory>

#include "main/call_envelope.hpp"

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

Result<void> allow_events_only(const PluginRequest& request) {
  if (request.plugin == "event") return {};
  return fail(request.plugin + "." + request.op + " not allowed");
}

Bridge::Bridge(const AppHandle& app, Dispatcher dispatcher, PermissionCheck check)
    : app_(app), dispatcher_(std::move(dispatcher)), check_(check ? std::move(check) : PermissionCheck(allow_events_only)) {}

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
  call.settle = settle;
  if (!dispatcher_ || !dispatcher_(app_, call)) settle(CallOutcome{false, "Command " + message->cmd + " not found"});
}

}  // namespace vornak::shell
