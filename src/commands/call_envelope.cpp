/*
 * Turns one JSON call object into a CallEnvelope and formats the reply line of a settled call.
 * read_call fills id_json as early as it can, so a bad call can still be answered with its id. The
 * shape of "bytes" decides whether the payload is JSON arguments, base64 bytes or text bytes.
 */
#include "commands/call_envelope.hpp"

#include <array>
#include <optional>

#include "common/json.hpp"

namespace vornak {
namespace {

Error invalid_call(std::string_view what) { return fail("invalid call: " + std::string(what)); }

}  // namespace

Result<CallEnvelope> read_call(std::string_view text, std::string& id_json) {
  // Set first, so a text that fails before its id is read is answered with null.
  id_json = "null";
  auto value = json::parse_argument(text);
  if (!value) return invalid_call(value.error());
  if (value->kind() != json::Value::Kind::object) return invalid_call("expected a JSON object");
  CallEnvelope envelope;
  // The id is kept as JSON text of any type, so the reply repeats it exactly; e.g. 7 stays 7 and
  // "a" keeps its quotes.
  if (const json::Value* id = value->find("id")) id_json = json::to_text(*id);
  envelope.id_json = id_json;
  const json::Value* cmd = value->find("cmd");
  if (!cmd || cmd->kind() != json::Value::Kind::string) return invalid_call("`cmd` must be a string");
  envelope.call.command = cmd->as_string();
  const json::Value* args = value->find("args");
  const json::Value* bytes = value->find("bytes");
  // A string in bytes is base64 and takes precedence over args. A true boolean takes the payload
  // from args instead. Anything else, false included, means JSON arguments.
  if (bytes && bytes->kind() == json::Value::Kind::string) {
    auto data = decode_base64(bytes->as_string());
    if (!data) return invalid_call("`bytes` must be base64");
    envelope.call.args = CommandArgs::from_bytes(std::move(*data));
  } else if (bytes && bytes->kind() == json::Value::Kind::boolean && bytes->as_bool()) {
    std::string payload;
    // A string args becomes the payload without its quotes; any other value becomes its JSON text,
    // e.g. [1,2].
    if (args) payload = args->kind() == json::Value::Kind::string ? args->as_string() : json::to_text(*args);
    envelope.call.args = CommandArgs::from_bytes(std::move(payload));
  } else {
    // A call without args gets an empty object.
    envelope.call.args = CommandArgs::from_json(args ? *args : json::Value::object({}));
  }
  return envelope;
}

std::string reply_text(std::string_view id_json, const CallOutcome& outcome) {
  std::string line = "{\"id\":" + std::string(id_json);
  // A success text is spliced in as JSON, while an error text is quoted as a JSON string.
  line += outcome.ok ? ",\"ok\":" + outcome.text : ",\"err\":" + json::quote(outcome.text);
  line += "}";
  return line;
}

std::optional<std::string> decode_base64(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Padded base64 comes in groups of four, so any other length is refused; the empty text decodes
  // to an empty result.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::array<int, 4> six{};
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // '=' counts as padding only in the last two places of the last group.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
        six[j] = 0;
        continue;
      }
      // A non-padding character after '=' in the same group is refused.
      if (padding) return std::nullopt;  // data after padding
      auto pos = alphabet.find(c);
      if (pos == std::string_view::npos) return std::nullopt;
      six[j] = static_cast<int>(pos);
    }
    // Four 6-bit values make 24 bits, emitted as up to three bytes; e.g. "TQ==" is 19 and 16,
    // giving 0x4D0000 and the single byte 0x4D.
    unsigned bits = (unsigned(six[0]) << 18) | (unsigned(six[1]) << 12) | (unsigned(six[2]) << 6) | unsigned(six[3]);
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

}  // namespace vornak
