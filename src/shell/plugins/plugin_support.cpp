/*
 * Gives plugins three kinds of help: reply helpers that wrap a success flag and a text into a
 * CallOutcome, a TablePlugin that sends each request to the handler stored under its op name, and
 * readers that pull typed arguments out of request.args. TablePlugin::init keeps the context by
 * address and then calls configure, so settings are applied once the context is reachable. The
 * readers treat a null member exactly like a missing one and report failures through
 * invalid_argument, which names both the key and the operation. The path readers are the string
 * readers with one more check: they refuse any value that contains a NUL.
 */
#include "shell/plugins/plugin_support.hpp"

#include <algorithm>

#include "common/path_rules.hpp"

namespace vornak::shell {

// The value is serialized to JSON text and sent with the success flag set.
void reply_value(const PluginReply& reply, const json::Value& value) { reply(CallOutcome{true, json::to_text(value)}); }
void reply_json(const PluginReply& reply, std::string json_text) { reply(CallOutcome{true, std::move(json_text)}); }
// Error text travels in the same field as JSON text, with the flag cleared.
void reply_error(const PluginReply& reply, std::string text) { reply(CallOutcome{false, std::move(text)}); }

Result<void> TablePlugin::init(const json::Value& settings, PluginContext& context) {
  // Stored before configure runs, so a subclass's configure can already use context().
  context_ = &context;
  return configure(settings);
}

// An op missing from the table returns false and leaves reply uncalled, so the caller can tell the
// request was not handled.
bool TablePlugin::handle(const PluginRequest& request, PluginReply reply) {
  auto it = ops_.find(request.op);
  if (it == ops_.end()) return false;
  it->second(request, reply);
  return true;
}

// For plugin "fs" and op "read_file" this gives "fs|read_file".
std::string operation_id(const PluginRequest& request) { return request.plugin + "|" + request.op; }

// With key "path" the message reads "invalid argument `path` of fs|read_file: " followed by
// `what`.
Error invalid_argument(const PluginRequest& request, std::string_view key, std::string_view what) {
  return fail("invalid argument `" + std::string(key) + "` of " + operation_id(request) + ": " + std::string(what));
}

namespace {

// Returns nullptr both for a missing key and for an explicit null, so {"path": null} reads as
// absent.
const json::Value* member(const PluginRequest& request, std::string_view key) {
  const json::Value* v = request.args.find(key);
  return (v && !v->is_null()) ? v : nullptr;
}

}  // namespace

// A missing key or a value of another kind fails; the message quotes json::describe of the value
// it found.
Result<std::string> string_arg(const PluginRequest& request, std::string_view key) {
  const json::Value* v = member(request, key);
  if (!v) return invalid_argument(request, key, "missing");
  if (v->kind() != json::Value::Kind::string)
    return invalid_argument(request, key, "expected a string, found " + json::describe(*v));
  return v->as_string();
}

// An empty array gives an empty vector; the first element that is not a string fails the whole
// list.
Result<std::vector<std::string>> string_list_arg(const PluginRequest& request, std::string_view key) {
  const json::Value* v = member(request, key);
  if (!v) return invalid_argument(request, key, "missing");
  if (v->kind() != json::Value::Kind::array)
    return invalid_argument(request, key, "expected a list of strings, found " + json::describe(*v));
  std::vector<std::string> out;
  for (const json::Value& item : v->as_array()) {
    if (item.kind() != json::Value::Kind::string)
      return invalid_argument(request, key, "expected a list of strings, found " + json::describe(item) + " in it");
    out.push_back(item.as_string());
  }
  return out;
}

// Only an absent or null member uses the fallback; a value of the wrong kind is an error.
Result<bool> bool_arg(const PluginRequest& request, std::string_view key, bool fallback) {
  const json::Value* v = member(request, key);
  if (!v) return fallback;
  if (v->kind() != json::Value::Kind::boolean)
    return invalid_argument(request, key, "expected a boolean, found " + json::describe(*v));
  return v->as_bool();
}

// A present empty string gives an optional that holds "", which differs from an absent key.
Result<std::optional<std::string>> optional_string_arg(const PluginRequest& request, std::string_view key) {
  const json::Value* v = member(request, key);
  if (!v) return std::optional<std::string>{};
  if (v->kind() != json::Value::Kind::string)
    return invalid_argument(request, key, "expected a string, found " + json::describe(*v));
  return std::optional<std::string>(v->as_string());
}

// Errors from string_arg pass through unchanged; the NUL check runs only on a successfully read
// string.
Result<std::string> path_arg(const PluginRequest& request, std::string_view key) {
  auto path = string_arg(request, key);
  if (path && contains_nul(*path)) return invalid_argument(request, key, nul_in_path_text);
  return path;
}

Result<std::vector<std::string>> path_list_arg(const PluginRequest& request, std::string_view key) {
  auto paths = string_list_arg(request, key);
  // A single path with a NUL refuses the whole list, and the message does not say which entry.
  if (paths && std::any_of(paths->begin(), paths->end(), [](const std::string& p) { return contains_nul(p); }))
    return invalid_argument(request, key, nul_in_path_text);
  return paths;
}

Result<std::optional<std::string>> optional_path_arg(const PluginRequest& request, std::string_view key) {
  auto path = optional_string_arg(request, key);
  // The NUL check needs both a successful read and an engaged optional.
  if (path && *path && contains_nul(**path)) return invalid_argument(request, key, nul_in_path_text);
  return path;
}

}  // namespace vornak::shell
