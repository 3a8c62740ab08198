#pragma once
// The arguments of a page call (a parsed JSON value, or a raw bytes payload) and the shell's
// rejection texts for arguments that a command cannot take. Commands of every module decode their
// arguments through these; the call itself (name, window, settle) is main/page_call.hpp.

#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/result.hpp"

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

// A path argument: a text argument, refused with the cause "path contains a NUL character" when it
// has a NUL in it (common/path_rules.hpp). Every command takes its paths through this.
Result<std::string> path_arg(const CommandArgs& args, std::string_view command, std::string_view key);

}  // namespace vornak
