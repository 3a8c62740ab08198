#pragma once
// The WebKit reply of a page message until it settles: held on any thread, always released on the
// main thread. The window's bridge and the automation build's test object answer through it.

#include <webkit2/webkit2.h>

#include <memory>

#include "commands/page_call.hpp"

namespace vornak::shell {

struct PendingReply;

// Holds the reply of a message with the value it carried (for its JavaScript context).
std::shared_ptr<PendingReply> hold_reply(WebKitScriptMessageReply* reply, JSCValue* value);

// Settles the page's promise with the outcome's text, or rejects it with the text; only the first
// outcome counts. Main thread only.
void settle_reply(const std::shared_ptr<PendingReply>& pending, const CallOutcome& outcome);

}  // namespace vornak::shell
