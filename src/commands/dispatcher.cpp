/*
 * Maps command names to coroutine handlers and starts each call detached on the app's executor. A
 * handler reads its arguments, does the work and yields either JSON text or an error text.
 * command_task turns that into a CallOutcome and hands it once to the call's settle callback, also
 * when the handler throws. An unknown name makes dispatch_command return false, and
 * dispatch_or_reject then settles the call with a not-found error.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/open_folder.hpp"
#include "converter/commands.hpp"
#include "settings/settings_file.hpp"
#include "video_info/video_info.hpp"

namespace vornak {
namespace {

using Outcome = Result<std::string>;  // the value's JSON text, or the error text
using ConvertCommand = Task<Result<ConversionResult>> (*)(const AppHandle&, std::string, std::string,
                                                          ConversionSettings);

// Shared body of the four conversion commands. inputPath, outputPath and settings are read in that
// order, so the first missing or bad one is the error, and each argument error carries the
// command's name.
Task<Outcome> conversion_task(const AppHandle& app, const CommandArgs& args, std::string_view name,
                              ConvertCommand command) {
  auto input = path_arg(args, name, "inputPath");
  if (!input) co_return std::move(input).take_error();
  auto output = path_arg(args, name, "outputPath");
  if (!output) co_return std::move(output).take_error();
  auto member = command_arg(args, name, "settings");
  if (!member) co_return std::move(member).take_error();
  auto settings = conversion_settings_from_command_arg(**member);
  // The settings decoder's text is wrapped as an argument error of settings; the path errors
  // arrive already formed.
  if (!settings) co_return invalid_args(name, "settings", settings.error());

  auto result = co_await command(app, std::move(*input), std::move(*output), std::move(*settings));
  if (!result) co_return std::move(result).take_error();
  co_return serialize_conversion_result(*result);
}

Task<Outcome> open_folder_task(const AppHandle& app, const CommandArgs& args) {
  auto path = path_arg(args, "open_folder", "path");
  if (!path) co_return std::move(path).take_error();
  auto opened = open_folder(*path, app.executor());
  if (!opened) co_return std::move(opened).take_error();
  // Commands with no value reply with the JSON text null.
  co_return std::string("null");
}

Task<Outcome> save_settings_task(const AppHandle& app, const CommandArgs& args) {
  auto saved = save_settings(app, args);
  if (!saved) co_return std::move(saved).take_error();
  co_return std::string("null");
}

Task<Outcome> load_settings_task(const AppHandle& app, const CommandArgs&) {
  auto loaded = load_settings(app);
  if (!loaded) co_return std::move(loaded).take_error();
  co_return app_settings_to_json(*loaded);
}

Task<Outcome> get_video_info_task(const AppHandle& app, const CommandArgs& args) {
  auto input = path_arg(args, "get_video_info", "inputPath");
  if (!input) co_return std::move(input).take_error();
  co_return co_await get_video_info(app, std::move(*input));
}

using Handler = Task<Outcome> (*)(const AppHandle&, const CommandArgs&);

// Taking the command and its name as template arguments makes each instantiation a plain function
// that fits the Handler pointer type. The name is bound by reference, which needs the constants
// below to be namespace-scope objects.
template <ConvertCommand command, const std::string_view& name>
Task<Outcome> conversion_handler(const AppHandle& app, const CommandArgs& args) {
  co_return co_await conversion_task(app, args, name, command);
}

inline constexpr std::string_view gif_name = "convert_to_gif";
inline constexpr std::string_view webp_name = "convert_to_webp";
inline constexpr std::string_view webm_name = "convert_to_webm";
inline constexpr std::string_view mp4_name = "convert_to_mp4";

struct Command {
  std::string_view name;
  Handler handler;
};

// The program's commands, in registration order.
const std::array<Command, 8> commands = {{
    {gif_name, conversion_handler<convert_to_gif, gif_name>},
    {webp_name, conversion_handler<convert_to_webp, webp_name>},
    {webm_name, conversion_handler<convert_to_webm, webm_name>},
    {mp4_name, conversion_handler<convert_to_mp4, mp4_name>},
    {"open_folder", open_folder_task},
    {"save_settings", save_settings_task},
    {"load_settings", load_settings_task},
    {"get_video_info", get_video_info_task},
}};

// Linear search over the table; the first entry whose name matches wins.
const Command* find_command(std::string_view name) {
  for (const auto& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

Task<void> command_task(const AppHandle& app, Handler handler, PageCall call) {
  // Starts as a failure with empty text, which is overwritten on both the normal and the throwing
  // path.
  CallOutcome settled{false, {}};
  try {
    Outcome outcome = co_await handler(app, call.args);
    settled.ok = outcome.ok();
    settled.text = outcome.ok() ? std::move(outcome).value() : outcome.error();
  } catch (const std::exception& ex) {
    // A fault inside one command must not leave its call unsettled or end the program.
    settled.text = std::string("Command ") + call.command + " failed: " + ex.what();
  }
  // A call without a settle callback still runs, but its outcome is dropped.
  if (call.settle) call.settle(std::move(settled));
}

}  // namespace

// Serialises the metadata to JSON text; errors pass through unchanged.
Task<Result<std::string>> get_video_info(const AppHandle& app, std::string input_path) {
  auto metadata = co_await get_video_metadata(app, std::move(input_path));
  if (!metadata) co_return std::move(metadata).take_error();
  co_return serialize_video_metadata(*metadata);
}

// The call is moved into the task only when its name is found, so on false the caller still holds
// it whole and can settle it, as dispatch_or_reject does.
bool dispatch_command(const AppHandle& app, PageCall& call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  // Detached: the task's result reaches the page only through settle.
  asio::co_spawn(app.executor(), command_task(app, command->handler, std::move(call)), asio::detached);
  return true;
}

// E.g. "foo" gives "Command foo not found".
std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void dispatch_or_reject(const AppHandle& app, PageCall call) {
  if (dispatch_command(app, call)) return;
  if (call.settle) call.settle(CallOutcome{false, command_not_found(call.command)});
}

}  // namespace vornak
