#pragma once
// Showing a folder in the system's file manager.

#include <asio/any_io_executor.hpp>
#include <string>

#include "common/result.hpp"

namespace vornak {

// Shows the folder of `path`: its containing folder when it names an existing file, the path itself
// otherwise, through the platform's opener (platform/opener.hpp), which is started and left
// running; how it ends is not looked at.
// Fails with the system's text when the opener cannot be started.
Result<void> open_folder(const std::string& path, asio::any_io_executor executor);

}  // namespace vornak
