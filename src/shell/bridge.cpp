#include "shell/bridge.hpp"

#include <memory>

namespace vornak::shell {

Result<std::string> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return fail("invalid base64 payload");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return fail("invalid base64 payload");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

Result<PageMessage> parse_page_message(std::string_view text) {
  auto value = json::parse_argument(text);
  if (!value) return fail("invalid IPC message: " + value.error());
  if (value->kind() != json::Value::Kind::object) return fail("invalid IPC message: expected a JSON object");
  const json::Value* cmd = value->find("cmd");
  if (!cmd || cmd->kind() != json::Value::Kind::string) return fail("invalid IPC message: `cmd` must be a string");
  PageMessage message{cmd->as_string(), CommandArgs::from_json(json::Value::object({}))};
  if (const json::Value* bytes = value->find("bytes")) {
    if (bytes->kind() != json::Value::Kind::string) return fail("invalid IPC message: `bytes` must be a string");
    auto data = decode_base64(bytes->as_string());
    if (!data) return fail("invalid IPC message: " + data.error());
    message.args = CommandArgs::from_bytes(std::move(*data));
  } else if (const json::Value* args = value->find("args")) {
    if (args->kind() != json::Value::Kind::object) return fail("invalid IPC message: `args` must be an object");
    message.args = CommandArgs::from_json(*args);
  }
  return message;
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
