/*
 * Starts the folder opener detached through spawn_detached, with the folder as its one argument.
 */
#include "platform/folder_opener.hpp"

#include "platform/sidecar.hpp"

namespace vornak {

Result<void> show_folder(const std::string& folder, asio::any_io_executor executor) {
  return spawn_detached(folder_opener, {folder}, std::move(executor));
}

}  // namespace vornak
