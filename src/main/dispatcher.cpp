/*
 * Routes a page call by command name to its handler and settles the call with the handler's JSON
 * text or error text. dispatch_or_reject looks the name up in command_names. A known command runs
 * as a detached task on the app's executor and settles when it finishes; an unknown one is settled
 * at once with "Command ... not found". The four conversion commands share conversion_task and
 * differ only in the engine function they pass; the others read their arguments, call the engine
 * and write the value as JSON.
 */
#include "main/dispatcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "converter/commands.hpp"
#include "settings/settings_file.hpp"
#include "utils/open_folder.hpp"
#include "video_info/video_info.hpp"

namespace vornak {
namespace {

using Outcome = Result<std::string>;  // the value's JSON text, or the error text
using ConvertCommand = Task<Result<ConversionResult>> (*)(const AppHandle&, std::string, std::string,
                                                          ConversionSettings);

Task<Outcome> conversion_task(const AppHandle& app, const CommandArgs& args, std::string_view name,
                              ConvertCommand command) {
  // Arguments are read as inputPath, outputPath, then settings, and the first one missing or
  // malformed becomes the error, so the conversion never runs. Settings that do not decode are
  // reported by invalid_args against the "settings" argument.
  auto input = text_arg(args, name, "inputPath");
  if (!input) co_return std::move(input).take_error();
  auto output = text_arg(args, name, "outputPath");
  if (!output) co_return std::move(output).take_error();
  auto member = command_arg(args, name, "settings");
  if (!member) co_return std::move(member).take_error();
  auto settings = conversion_settings_from_command_arg(**member);
  if (!settings) co_return invalid_args(name, "settings", settings.error());

  auto result = co_await command(app, std::move(*input), std::move(*output), std::move(*settings));
  if (!result) co_return std::move(result).take_error();
  co_return serialize_conversion_result(*result);
}

Task<Outcome> open_folder_task(const AppHandle& app, const CommandArgs& args) {
  auto path = text_arg(args, "open_folder", "path");
  if (!path) co_return std::move(path).take_error();
  auto opened = open_folder(*path, app.executor());
  if (!opened) co_return std::move(opened).take_error();
  // A command with no value answers the JSON text null.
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
  auto input = text_arg(args, "get_video_info", "inputPath");
  if (!input) co_return std::move(input).take_error();
  co_return co_await get_video_info(app, std::move(*input));
}

// Index of the command in registration order, or -1.
int command_index(std::string_view name) {
  for (std::size_t i = 0; i < command_names.size(); ++i)
    if (command_names[i] == name) return static_cast<int>(i);
  return -1;
}

// The cases follow the order of command_names, and the default serves any other index as
// get_video_info.
Task<Outcome> run_command(const AppHandle& app, int index, const CommandArgs& args) {
  switch (index) {
    case 0: co_return co_await conversion_task(app, args, command_names[0], convert_to_gif);
    case 1: co_return co_await conversion_task(app, args, command_names[1], convert_to_webp);
    case 2: co_return co_await conversion_task(app, args, command_names[2], convert_to_webm);
    case 3: co_return co_await conversion_task(app, args, command_names[3], convert_to_mp4);
    case 4: co_return co_await open_folder_task(app, args);
    case 5: co_return co_await save_settings_task(app, args);
    case 6: co_return co_await load_settings_task(app, args);
    default: co_return co_await get_video_info_task(app, args);
  }
}

Task<void> command_task(const AppHandle& app, int index, PageCall call) {
  // Starts as a failure, so an exception leaves ok false, with the message set in the handler
  // below.
  CallOutcome settled{false, {}};
  try {
    Outcome outcome = co_await run_command(app, index, call.args);
    settled.ok = outcome.ok();
    settled.text = outcome.ok() ? std::move(outcome).value() : outcome.error();
  } catch (const std::exception& ex) {
    // A fault inside one command must not leave its call unsettled or end the program.
    settled.text = std::string("Command ") + call.command + " failed: " + ex.what();
  }
  // A call without a settle function drops its outcome.
  if (call.settle) call.settle(std::move(settled));
}

}  // namespace

Task<Result<std::string>> get_video_info(const AppHandle& app, std::string input_path) {
  auto metadata = co_await get_video_metadata(app, std::move(input_path));
  if (!metadata) co_return std::move(metadata).take_error();
  co_return serialize_video_metadata(*metadata);
}

bool dispatch_command(const AppHandle& app, PageCall& call) {
  int index = command_index(call.command);
  // The call is moved from only for a known name. On false it stays whole, which
  // dispatch_or_reject relies on to settle it with the not-found text.
  if (index < 0) return false;
  // Detached: nothing awaits the task, so its outcome reaches the page only through settle.
  asio::co_spawn(app.executor(), command_task(app, index, std::move(call)), asio::detached);
  return true;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void dispatch_or_reject(const AppHandle& app, PageCall call) {
  if (dispatch_command(app, call)) return;
  if (call.settle) call.settle(CallOutcome{false, command_not_found(call.command)});
}

}  // namespace vornak
