// "shell": opening web, mail and telephone addresses with the system's handler, and running a
// shipped sidecar to its end. The permission check has already admitted the program and its
// arguments; the plugin still applies the address rule and the "open" setting itself.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "common/path_rules.hpp"
#include "common/text_forms.hpp"
#include "platform/opener.hpp"
#include "platform/sidecar.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {

namespace {

// Registers its two handlers in the constructor. "open" is gated by open_allowed_, which only
// configure can set. "execute" starts the sidecar as a detached coroutine and replies only when
// the program has finished.
class ShellPlugin : public TablePlugin {
 public:
  ShellPlugin() : TablePlugin("shell") {
    // The checks run in this order: setting, argument, NUL, address rule, runtime. The reply is
    // null as soon as open_with_system reports a start; it does not wait for the handler.
    on("open", [this](const PluginRequest& request, const PluginReply& reply) {
      if (!open_allowed_) return reply_error(reply, "opening addresses is turned off");
      auto address = string_arg(request, "path");
      if (!address) return reply_error(reply, address.error());
      // A NUL is refused before the address rule ever sees the text.
      if (contains_nul(*address))
        return reply_error(reply, invalid_argument(request, "path", nul_in_address_text).text);
      if (!address_may_be_opened(*address))
        return reply_error(reply,
                           "the address " + *address + " may not be opened: only web, mail and telephone addresses");
      // context() stays null until init runs, and the context may also have no app.
      if (!context() || !context()->app) return reply_error(reply, "the runtime is not available");
      auto started = open_with_system(*address, context()->app->executor());
      if (!started) return reply_error(reply, "failed to open " + *address + ": " + started.error());
      reply_null(reply);
    });
    on("execute", [this](const PluginRequest& request, const PluginReply& reply) {
      auto program = string_arg(request, "program");
      if (!program) return reply_error(reply, program.error());
      if (contains_nul(*program))
        return reply_error(reply, invalid_argument(request, "program", nul_in_program_text).text);
      std::vector<std::string> args;
      // A missing or null "args" means no arguments; string_list_arg is called only when a value
      // is present.
      if (const json::Value* a = request.args.find("args"); a && !a->is_null()) {
        auto list = string_list_arg(request, "args");
        if (!list) return reply_error(reply, list.error());
        args = std::move(list).value();
      }
      // A program's argument ends at a NUL: the program would be given another one.
      for (std::size_t i = 0; i < args.size(); ++i)
        if (contains_nul(args[i]))
          return reply_error(reply, invalid_argument(request, "args", nul_in_argument_text(i)).text);
      if (!context() || !context()->app) return reply_error(reply, "the runtime is not available");
      // A sidecar's configuration name ("bin/shrinkle") ships as its last part beside the program.
      std::string name = *program;
      // Keeps only the part after the last slash: "bin/shrinkle" becomes "shrinkle", and a name
      // with no slash is used as it is.
      if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
      auto command = context()->app->sidecar(name);
      if (!command) return reply_error(reply, command.error());
      command->args(args);
      // The handler returns before the program ends, and reply is called later from the coroutine
      // on the app's executor.
      asio::co_spawn(
          context()->app->executor(),
          [cmd = std::move(command).value(), reply, shown = *program]() -> asio::awaitable<void> {
            auto out = co_await cmd.output();
            if (!out) {
              reply_error(reply, "failed to run " + shown + ": " + out.error());
              co_return;
            }
            json::Writer w;
            w.begin_object();
            w.key("code");
            // Each of code and signal is written as null when the output carries none.
            if (out->code)
              w.number(static_cast<std::int64_t>(*out->code));
            else
              w.null();
            w.key("signal");
            if (out->signal)
              w.number(static_cast<std::int64_t>(*out->signal));
            else
              w.null();
            // Both streams are converted with utf8_lossy, so output that is not valid UTF-8 does
            // not cause a failed reply.
            w.key("stderr").string(text::utf8_lossy(out->stderr_bytes));
            w.key("stdout").string(text::utf8_lossy(out->stdout_bytes));
            w.end_object();
            reply_json(reply, w.take());
          },
          asio::detached);
    });
  }

 protected:
  // If "open" is absent, opening stays off; a value that is not a boolean makes init fail.
  Result<void> configure(const json::Value& settings) override {
    if (const json::Value* open = settings.find("open")) {
      if (open->kind() != json::Value::Kind::boolean)
        return fail("the shell plugin's setting `open` must be a boolean");
      open_allowed_ = open->as_bool();
    }
    return {};
  }

 private:
  bool open_allowed_ = false;  // the configuration turns it on
};

}  // namespace

PluginPtr make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace vornak::shell
