// Placeholder until the GTK dialogs land.
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {
namespace {
class PendingDialog : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  bool handle(const PluginRequest& request, PluginReply reply) override {
    reply_error(reply, operation_id(request) + " is not ready yet");
    return true;
  }
};
}  // namespace
PluginPtr make_dialog_plugin() { return std::make_unique<PendingDialog>(); }
}  // namespace vornak::shell
