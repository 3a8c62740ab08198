/*
 * Decodes one named argument of a page call in stages. command_arg finds the member, text_arg
 * requires a JSON string and path_arg also refuses NUL characters. Every rejection is built by
 * invalid_args, so all argument errors share one text form.
 */
#include "common/command_args.hpp"

#include "common/path_rules.hpp"

namespace vornak {

Error invalid_args(std::string_view command, std::string_view key, std::string_view cause) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + std::string(cause));
}

Result<const json::Value*> command_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  // Checked before json() is called, because std::get on the bytes alternative would throw
  // std::bad_variant_access.
  if (args.is_bytes()) {
    return invalid_args(command, key,
                        "command " + std::string(command) + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  const json::Value* member = args.json().find(key);
  if (!member) {
    return invalid_args(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  }
  return member;
}

Result<std::string> text_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  auto member = command_arg(args, command, key);
  if (!member) return std::move(member).take_error();
  // Source{} has no text, so a wrong type gives a bare cause such as "invalid type: integer `5`,
  // expected a string", which invalid_args then wraps.
  auto text = json::read_string(**member, json::Source{});
  if (!text) return invalid_args(command, key, text.error());
  return text;
}

Result<std::string> path_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  auto path = text_arg(args, command, key);
  if (path && contains_nul(*path)) return invalid_args(command, key, nul_in_path_text);
  return path;
}

}  // namespace vornak
