#pragma once
// Showing a folder in the system's file manager.

#include <asio/any_io_executor.hpp>
#include <string>

#include "platform/result.hpp"

namespace vornak {

// The program that shows a folder: started with the folder as its one argument, not waited for.
inline constexpr const char* folder_opener = "xdg-open";

// Shows the folder of `path`: its containing folder when it names an existing file, the path itself
// otherwise. The opener is started and left running; it is reaped in the background when it ends.
// Fails with the system's text when the opener cannot be started.
Result<void> open_folder(const std::string& path, asio::any_io_executor executor);

}  // namespace vornak
