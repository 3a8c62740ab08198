#pragma once
// Building blocks of the shell's plugins: a plugin made of a table of operations, replies, and
// readers for the request's arguments.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

void reply_value(const PluginReply& reply, const json::Value& value);
void reply_json(const PluginReply& reply, std::string json_text);
void reply_error(const PluginReply& reply, std::string text);
inline void reply_null(const PluginReply& reply) { reply_json(reply, "null"); }

// A plugin whose operations are handlers in a table. The context given to init() is kept by
// address: it must outlive the plugin (its window may be set after init).
class TablePlugin : public Plugin {
 public:
  using Handler = std::function<void(const PluginRequest&, const PluginReply&)>;

  explicit TablePlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Result<void> init(const json::Value& settings, PluginContext& context) override;
  bool handle(const PluginRequest& request, PluginReply reply) override;

 protected:
  void on(std::string op, Handler handler) { ops_[std::move(op)] = std::move(handler); }
  // Called by init() with the plugin's settings.
  virtual Result<void> configure(const json::Value& settings) {
    (void)settings;
    return {};
  }
  const PluginContext* context() const { return context_; }

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> ops_;
  PluginContext* context_ = nullptr;
};

// "{plugin}|{op}"
std::string operation_id(const PluginRequest& request);

// The refusal of an argument: "invalid argument `{key}` of {plugin}|{op}: {what}".
Error invalid_argument(const PluginRequest& request, std::string_view key, std::string_view what);

// The argument `key` of the request: a JSON string. Errors name the argument and the operation.
Result<std::string> string_arg(const PluginRequest& request, std::string_view key);
// A list of strings.
Result<std::vector<std::string>> string_list_arg(const PluginRequest& request, std::string_view key);
// A boolean; absent or null gives `fallback`.
Result<bool> bool_arg(const PluginRequest& request, std::string_view key, bool fallback);
// An optional string: absent or null gives nothing.
Result<std::optional<std::string>> optional_string_arg(const PluginRequest& request, std::string_view key);

// The same for paths: a path with a NUL character in it is refused ("path contains a NUL
// character", common/path_rules.hpp), since the system would read another path.
Result<std::string> path_arg(const PluginRequest& request, std::string_view key);
Result<std::vector<std::string>> path_list_arg(const PluginRequest& request, std::string_view key);
Result<std::optional<std::string>> optional_path_arg(const PluginRequest& request, std::string_view key);

}  // namespace vornak::shell
