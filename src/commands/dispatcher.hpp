#pragma once
// The command dispatcher: matches a page call's command name against the program's commands and
// starts the matched command as a task on the runtime. The task decodes its arguments, runs the
// command and settles the call with the value's JSON text or the error text.

#include <string>
#include <string_view>

#include "commands/page_call.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace vornak {

// Takes the call when its name matches a command exactly (byte for byte) and starts its task; the
// task settles the call later, exactly once, on a runtime worker thread. Returns false and leaves the
// call untouched otherwise. Never blocks.
// The application handle must outlive every task started.
bool dispatch_command(const AppHandle& app, PageCall& call);

// The shell's rejection of a call that no command takes: "Command {name} not found".
std::string command_not_found(std::string_view name);

// Dispatches the call, or settles it at once, on the calling thread, with the not-found text.
void dispatch_or_reject(const AppHandle& app, PageCall call);

// The command get_video_info: the probe's VideoMetadata as JSON, or its error text unchanged.
Task<Result<std::string>> get_video_info(const AppHandle& app, std::string input_path);

}  // namespace vornak
