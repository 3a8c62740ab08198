#pragma once
// The shell side of a page call: the command name, its arguments and the means to settle it. The
// window bridge and the headless host build these (see main/call_envelope.hpp); the command
// dispatcher takes them.

#include <functional>
#include <string>

#include "common/command_args.hpp"

namespace vornak {

// A settled call: the value's JSON text, or the error text.
struct CallOutcome {
  bool ok;
  std::string text;  // JSON text of the value, or the error text
};

struct PageCall {
  std::string command;
  CommandArgs args;
  std::string window = "main";
  // Called exactly once, on a runtime thread (or on the caller's thread when the call is rejected
  // at once).
  std::function<void(CallOutcome)> settle;
};

}  // namespace vornak
