// Placeholders until the file-access and shell plugins land.
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {
namespace {
class Pending : public Plugin {
 public:
  explicit Pending(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Every request gets an error reply naming its operation, and true is returned each time, after
  // reply_error.
  bool handle(const PluginRequest& request, PluginReply reply) override {
    reply_error(reply, operation_id(request) + " is not ready yet");
    return true;
  }

 private:
  std::string name_;
};
}  // namespace
// The two factories differ only in the name the placeholder reports.
PluginPtr make_fs_plugin() { return std::make_unique<Pending>("fs"); }
PluginPtr make_shell_plugin() { return std::make_unique<Pending>("shell"); }
}  // namespace vornak::shell
