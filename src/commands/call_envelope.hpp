#pragma once
// The envelope of a page call as text: reading a call's JSON object into a PageCall, and the reply
// line of a settled call. The headless host reads one call per input line; the window bridge reads
// the text the page posts. Both take the same object:
//   {"cmd": "<command>", "args": <JSON value>}                          JSON arguments
//   {"cmd": "<command>", "bytes": "<base64>"}                           a raw bytes payload (window)
//   {"cmd": "<command>", "bytes": true, "args": "<payload>"}           a raw bytes payload (host)
// and an optional "id" of any JSON value, which the reply carries back.

#include <optional>
#include <string>
#include <string_view>

#include "commands/page_call.hpp"
#include "common/result.hpp"

namespace vornak {

struct CallEnvelope {
  std::string id_json = "null";  // the call's "id" as JSON text; "null" when it has none
  PageCall call;
};

// Reads a call. A failure is "invalid call: {what is wrong}", in plain words; `id_json` then holds
// the call's id when the text got far enough to show one, "null" otherwise.
Result<CallEnvelope> read_call(std::string_view text, std::string& id_json);

// {"id":<id>,"ok":<the value's JSON text>} or {"id":<id>,"err":"<error text>"}.
std::string reply_text(std::string_view id_json, const CallOutcome& outcome);

// The standard base64 alphabet with padding; nothing for a text that is not such.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vornak
