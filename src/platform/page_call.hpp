#pragma once
// The shell side of a page call: the command name, its arguments (a parsed JSON value, or a raw
// bytes payload) and the means to settle it. The window and the headless host build these; the
// command dispatcher takes them.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "converter/json.hpp"
#include "platform/result.hpp"

namespace vornak {

struct CommandArgs {
  struct Bytes {
    std::string data;
  };
  std::variant<json::Value, Bytes> payload;

  static CommandArgs from_json(json::Value v) { return CommandArgs{std::move(v)}; }
  static CommandArgs from_bytes(std::string data) { return CommandArgs{Bytes{std::move(data)}}; }
  bool is_bytes() const { return payload.index() == 1; }
  const json::Value& json() const { return std::get<0>(payload); }
};

// The shell's form of an argument failure: "invalid args `{key}` for command `{command}`: {cause}".
Error invalid_args(std::string_view command, std::string_view key, std::string_view cause);

// The member `key` of the call's arguments, or the rejection: "command {command} missing required
// key {key}" when it is missing, "command {command} expected a value for key {key} but the IPC call
// used a bytes payload" for a bytes payload.
Result<const json::Value*> command_arg(const CommandArgs& args, std::string_view command, std::string_view key);

// A text argument (a JSON string, taken unchanged).
Result<std::string> text_arg(const CommandArgs& args, std::string_view command, std::string_view key);

// A settled call: the value's JSON text, or the error text.
struct CallOutcome {
  bool ok;
  std::string text;  // JSON text of the value, or the error text
};

struct PageCall {
  std::string command;
  CommandArgs args;
  std::string window = "main";
  std::function<void(CallOutcome)> settle;
};

}  // namespace vornak
