/*
 * Implements the platform handle: sidecars are resolved in the override folder or else the
 * executable's folder, and events fan out to listeners. The listener list is an immutable shared
 * vector that listen replaces by copying under the mutex. emit only takes the pointer under the
 * lock and iterates that snapshot.
 */
#include "platform/app_handle.hpp"

#include "platform/paths.hpp"

namespace vornak {

PlatformApp::PlatformApp(asio::any_io_executor executor, std::optional<std::filesystem::path> sidecar_dir)
    : executor_(std::move(executor)), sidecar_dir_(std::move(sidecar_dir)) {}

Result<SidecarCommand> PlatformApp::sidecar(std::string_view name) const {
  std::filesystem::path dir;
  if (sidecar_dir_) {
    dir = *sidecar_dir_;
  } else {
    auto exe_dir = paths::executable_dir();
    if (!exe_dir) return std::move(exe_dir).take_error();
    dir = *exe_dir;
  }
  return SidecarCommand(dir / std::string(name), executor_);
}

void PlatformApp::emit(std::string_view event, std::string_view payload_json) const {
  std::shared_ptr<const std::vector<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  // Outside the lock: a listener may emit or listen itself, and a slow one holds up no other emitter.
  for (const auto& listener : *listeners) listener(event, payload_json);
}

Result<std::filesystem::path> PlatformApp::app_data_dir() const { return paths::app_data_dir(); }

void PlatformApp::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  // A copy, not an edit: emitters still iterating the old vector keep it alive and unchanged.
  auto next = std::make_shared<std::vector<Listener>>(*listeners_);
  next->push_back(std::move(listener));
  listeners_ = std::move(next);
}

}  // namespace vornak
