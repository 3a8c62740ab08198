#pragma once
// The one seam between the engine (conversions, settings, commands) and the platform: resolving a
// sidecar program, emitting an event to the page, the application's folders, and the executor on
// which tasks run. The window, the headless host and the tests all hand the engine a PlatformApp.

#include <asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/sidecar.hpp"

namespace vornak {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The sidecar of that name: the executable of that name in the program's folder. Resolution only
  // forms the command; it does not check that the file exists.
  virtual Result<SidecarCommand> sidecar(std::string_view name) const = 0;
  // Emits a named event with a JSON payload to every listener. Delivery failures are ignored. The
  // listeners run on the emitting thread (for the engine's events, a runtime worker thread), outside
  // any lock of the handle.
  virtual void emit(std::string_view event, std::string_view payload_json) const = 0;
  // The application's roaming data folder (it may not exist yet).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // The executor of the task runtime.
  virtual asio::any_io_executor executor() const = 0;
};

// The real application handle.
class PlatformApp : public AppHandle {
 public:
  using Listener = std::function<void(std::string_view event, std::string_view payload_json)>;

  // `sidecar_dir` replaces the program's folder as the place of the sidecars (tests use fake ones).
  explicit PlatformApp(asio::any_io_executor executor, std::optional<std::filesystem::path> sidecar_dir = {});

  Result<SidecarCommand> sidecar(std::string_view name) const override;
  void emit(std::string_view event, std::string_view payload_json) const override;
  Result<std::filesystem::path> app_data_dir() const override;
  asio::any_io_executor executor() const override { return executor_; }

  // Adds a receiver of every emitted event (the window's web view, the headless host, tests). It is
  // called on the emitting thread and must be safe on any thread; an emission already under way may
  // miss a listener added meanwhile.
  void listen(Listener listener);

 private:
  asio::any_io_executor executor_;
  std::optional<std::filesystem::path> sidecar_dir_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Listener>> listeners_ = std::make_shared<std::vector<Listener>>();
};

}  // namespace vornak
