// The small plugins: app, log, path, asset, and the facilities this platform does
// not offer (menu, tray, image) with resources.

#include <filesystem>

#include "shell/config.hpp"
#include "shell/plugins/file_server.hpp"
#include "shell/plugins/path_ops.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace vornak::shell {

AppInfo default_app_info() {
  // The product's own values from its configuration; the shell's version is the program's.
  const AppConfig& config = generated_config();
  return AppInfo{config.product_name, config.version, config.identifier, config.version};
}

namespace {

json::Value text(std::string s) { return json::Value::string(std::move(s)); }
json::Value boolean(bool b) { return json::Value::boolean(b); }
// ---- app ----

class AppPlugin : public TablePlugin {
 public:
  // Each on() registers an operation name with its handler. The handlers read info_, which only
  // the constructor sets, so the answers stay the same for the plugin's whole life.
  explicit AppPlugin(AppInfo info) : TablePlugin("app"), info_(std::move(info)) {
    on("name", [this](auto&, auto& reply) { reply_value(reply, text(info_.name)); });
    on("version", [this](auto&, auto& reply) { reply_value(reply, text(info_.version)); });
    on("identifier", [this](auto&, auto& reply) { reply_value(reply, text(info_.identifier)); });
    on("shell_version", [this](auto&, auto& reply) { reply_value(reply, text(info_.shell_version)); });
  }

 private:
  AppInfo info_;
};

// ---- log ----

std::optional<log::Level> page_level(const json::Value* v) {
  // A missing level yields nullopt, which the log operation reports as an invalid level.
  if (!v) return std::nullopt;
  if (v->kind() == json::Value::Kind::string) {
    const std::string& s = v->as_string();
    // Strings are compared exactly, so "Warn" or "WARN" is not accepted.
    if (s == "error") return log::Level::error;
    if (s == "warn") return log::Level::warn;
    if (s == "info") return log::Level::info;
    if (s == "debug") return log::Level::debug;
    if (s == "trace") return log::Level::trace;
    return std::nullopt;
  }
  // The numeric form: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
  if (v->kind() == json::Value::Kind::unsigned_integer) {
    // Only unsigned JSON integers 1 to 5 are levels. Values such as 0 or 6 yield nullopt, and
    // signed or fractional numbers fall through to the final return.
    switch (v->as_unsigned()) {
      case 1: return log::Level::trace;
      case 2: return log::Level::debug;
      case 3: return log::Level::info;
      case 4: return log::Level::warn;
      case 5: return log::Level::error;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

class LogPlugin : public TablePlugin {
 public:
  explicit LogPlugin(std::optional<log::Config> config) : TablePlugin("log"), config_(std::move(config)) {
    on("log", [](const PluginRequest& request, const PluginReply& reply) {
      auto level = page_level(request.args.find("level"));
      // The level is checked before the message, so a request lacking both reports the level.
      if (!level) {
        reply_error(reply, "invalid argument `level` of log|log: expected one of error, warn, info, debug, trace");
        return;
      }
      auto message = string_arg(request, "message");
      if (!message) return reply_error(reply, message.error());
      // Writes under page_log_target, which keeps page messages apart from the shell's own
      // messages.
      log::write(*level, page_log_target, *message);
      reply_null(reply);
    });
  }

 protected:
  // Starts the log with the configuration passed at construction. Without one, it succeeds without
  // starting anything here.
  Result<void> configure(const json::Value&) override {
    if (config_) return log::start(*config_);
    return {};
  }

 private:
  std::optional<log::Config> config_;
};

// ---- path ----

class PathPlugin : public TablePlugin {
 public:
  PathPlugin() : TablePlugin("path") {
    on("resolve_directory", [](const PluginRequest& request, const PluginReply& reply) {
      const json::Value* dir = request.args.find("directory");
      if (!dir || dir->kind() != json::Value::Kind::string)
        return reply_error(reply, "invalid argument `directory` of path|resolve_directory: expected a folder name");
      // The user folders are read from the environment on every call, and a failure there is sent
      // as the reply's error.
      auto folders = UserFolders::from_environment();
      if (!folders) return reply_error(reply, folders.error());
      const std::string& name = dir->as_string();
      std::filesystem::path base;
      // Only these six names are accepted; any other name is answered with an error.
      if (name == "home")
        base = folders->home;
      else if (name == "desktop")
        base = folders->desktop;
      else if (name == "document")
        base = folders->document;
      else if (name == "download")
        base = folders->download;
      else if (name == "picture")
        base = folders->picture;
      else if (name == "video")
        base = folders->video;
      else
        return reply_error(reply, "unknown folder " + name);
      // The path part is optional. When it is absent or empty, the reply is the folder itself.
      auto sub = optional_path_arg(request, "path");
      if (!sub) return reply_error(reply, sub.error());
      std::string out = base.string();
      if (*sub && !(*sub)->empty()) out = path_ops::join({out, **sub});
      reply_value(reply, text(out));
    });
    on("resolve", [](const PluginRequest& request, const PluginReply& reply) {
      auto parts = path_list_arg(request, "paths");
      if (!parts) return reply_error(reply, parts.error());
      std::error_code ec;
      // Relative parts resolve against the process's current folder as it is at call time, and a
      // folder that cannot be read is reported instead of guessed.
      auto cwd = std::filesystem::current_path(ec);
      if (ec) return reply_error(reply, "the current folder cannot be read: " + ec.message());
      reply_value(reply, text(path_ops::resolve(*parts, cwd.string())));
    });
    on("normalize", [](const PluginRequest& request, const PluginReply& reply) {
      auto p = path_arg(request, "path");
      if (!p) return reply_error(reply, p.error());
      reply_value(reply, text(path_ops::normalize(*p)));
    });
    on("join", [](const PluginRequest& request, const PluginReply& reply) {
      auto parts = path_list_arg(request, "paths");
      if (!parts) return reply_error(reply, parts.error());
      reply_value(reply, text(path_ops::join(*parts)));
    });
    on("dirname", [](const PluginRequest& request, const PluginReply& reply) {
      auto p = path_arg(request, "path");
      if (!p) return reply_error(reply, p.error());
      reply_value(reply, text(path_ops::dirname(*p)));
    });
    on("basename", [](const PluginRequest& request, const PluginReply& reply) {
      auto p = path_arg(request, "path");
      if (!p) return reply_error(reply, p.error());
      auto ext = optional_string_arg(request, "ext");
      if (!ext) return reply_error(reply, ext.error());
      // The view points into the Result held by ext, which lives until the handler returns, so it
      // stays valid for the basename call.
      std::optional<std::string_view> e;
      if (*ext) e = **ext;
      reply_value(reply, text(path_ops::basename(*p, e)));
    });
    on("extname", [](const PluginRequest& request, const PluginReply& reply) {
      auto p = path_arg(request, "path");
      if (!p) return reply_error(reply, p.error());
      reply_value(reply, text(path_ops::extname(*p)));
    });
    on("is_absolute", [](const PluginRequest& request, const PluginReply& reply) {
      auto p = path_arg(request, "path");
      if (!p) return reply_error(reply, p.error());
      reply_value(reply, boolean(path_ops::is_absolute(*p)));
    });
  }
};

// ---- asset ----

class AssetPlugin : public TablePlugin {
 public:
  explicit AssetPlugin(std::shared_ptr<FileServer> server) : TablePlugin("asset"), server_(std::move(server)) {
    on("base", [this](const PluginRequest&, const PluginReply& reply) {
      // The server may be null. The plugin is still built, and only this operation answers with an
      // error.
      if (!server_) return reply_error(reply, "the local-file server is not running");
      reply_value(reply, text(server_->base_url()));
    });
  }

 private:
  std::shared_ptr<FileServer> server_;
};

// ---- facilities this platform does not offer ----

class UnsupportedPlugin : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Returning true means every operation of this plugin is answered with not_supported_text,
  // instead of being treated as an unknown operation, which would get no reply.
  bool handle(const PluginRequest&, PluginReply reply) override {
    reply_error(reply, std::string(not_supported_text));
    return true;
  }

 private:
  std::string name_;
};

class ResourcesPlugin : public TablePlugin {
 public:
  ResourcesPlugin() : TablePlugin("resources") {
    // Answers close with null and does nothing else. No other operation is registered.
    on("close", [](const PluginRequest&, const PluginReply& reply) { reply_null(reply); });
  }
};

}  // namespace

PluginPtr make_app_plugin(AppInfo info) { return std::make_unique<AppPlugin>(std::move(info)); }
PluginPtr make_log_plugin(std::optional<log::Config> config) { return std::make_unique<LogPlugin>(std::move(config)); }
PluginPtr make_path_plugin() { return std::make_unique<PathPlugin>(); }
PluginPtr make_asset_plugin(std::shared_ptr<FileServer> server) {
  return std::make_unique<AssetPlugin>(std::move(server));
}
// Menu, tray and image share one UnsupportedPlugin class and differ only in the name they answer
// to.
PluginPtr make_menu_plugin() { return std::make_unique<UnsupportedPlugin>("menu"); }
PluginPtr make_tray_plugin() { return std::make_unique<UnsupportedPlugin>("tray"); }
PluginPtr make_image_plugin() { return std::make_unique<UnsupportedPlugin>("image"); }
PluginPtr make_resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace vornak::shell
