// Placeholder until the window state reads land.
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {
namespace {
class PendingPlugin : public Plugin {
 public:
  explicit PendingPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(const PluginRequest& request, PluginReply reply) override {
    reply_error(reply, operation_id(request) + " is not ready yet");
    return true;
  }

 private:
  std::string name_;
};
}  // namespace
PluginPtr make_window_plugin() { return std::make_unique<PendingPlugin>("window"); }
PluginPtr make_webview_plugin() { return std::make_unique<PendingPlugin>("webview"); }
}  // namespace vornak::shell
