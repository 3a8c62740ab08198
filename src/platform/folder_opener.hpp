#pragma once
// Showing a folder in the system's file manager.

#include <asio/any_io_executor.hpp>
#include <string>

#include "common/result.hpp"

namespace vornak {

// The program that shows a folder: started with the folder as its one argument.
inline constexpr const char* folder_opener = "xdg-open";

// Starts the file manager on `folder` and does not wait for it. The opener is reaped in the
// background when it ends; a runtime shutdown releases it without waiting. Fails with the system's
// text when the opener cannot be started.
Result<void> show_folder(const std::string& folder, asio::any_io_executor executor);

}  // namespace vornak
