#pragma once
// Opening a folder or an address with the user's default handler: the file manager for a folder,
// the browser, the mail program or the telephone application for an address. Every opener of the
// program goes through here.

#include <asio/any_io_executor.hpp>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace vornak {

// The program that opens a folder or an address: started with it as its one argument, found on
// PATH (tests put a fake one first there).
inline constexpr const char* system_opener = "xdg-open";

// Starts the opener on `target` and does not wait for it; how it ends is not looked at. The opener
// is reaped in the background when it ends; a runtime shutdown releases it without waiting. Fails
// with the system's text when the opener cannot be started, or no thread can be made to reap it.
Result<void> open_with_system(const std::string& target, asio::any_io_executor executor);

// The same, but the opener is watched from a thread of its own until it ends: an exit status other
// than 0 (or a signal) is its failure, and `failed` is called on that thread with the opener's name
// and "exited with status 3: {its standard error}" or "was ended by signal 9: ..." (the words only
// when it wrote any, its lines without blank ones joined by "; ").
using OpenFailure = std::function<void(const std::string& error)>;
Result<void> open_with_system(const std::string& target, asio::any_io_executor executor, OpenFailure failed);

}  // namespace vornak
