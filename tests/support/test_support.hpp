#pragma once
// Helpers shared by the tests: temporary folders, captured log records.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "platform/app_handle.hpp"
#include "platform/logging.hpp"
#include "platform/runtime.hpp"

namespace vornak::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with no value, removes) an environment variable while it lives; then puts back what was
// there before.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A temporary home: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh folder while it
// lives, and are put back afterwards.
class TemporaryHome {
 public:
  TemporaryHome();
  const TempDir& dir() const { return dir_; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path data() const { return dir_ / "data"; }

 private:
  TempDir dir_;
  ScopedVariable home_, config_, data_;
};

// Collects every log record accepted while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<log::Record> records() const;
  // "[target][LEVEL] message" lines, in order.
  std::vector<std::string> lines() const;
  bool contains(std::string_view target, log::Level level, std::string_view message) const;

 private:
  int handle_;
  mutable std::mutex mutex_;
  std::vector<log::Record> records_;
};

// While it lives, no thread with the default stack can be made in this process (pthread_create
// fails with EAGAIN, as under an address-space limit that leaves no room for one more): the default
// stack is larger than the address space. Threads made with a stack size of their own are not
// affected.
class NoRoomForThreads {
 public:
  NoRoomForThreads();
  ~NoRoomForThreads();
  NoRoomForThreads(const NoRoomForThreads&) = delete;
  NoRoomForThreads& operator=(const NoRoomForThreads&) = delete;

 private:
  std::size_t saved_stack_ = 0;
};

// Runs a task on the executor and waits for its value.
template <class T>
T run_sync(asio::any_io_executor executor, Task<T> task) {
  return asio::co_spawn(executor, std::move(task), asio::use_future).get();
}
inline void run_sync(asio::any_io_executor executor, Task<void> task) {
  asio::co_spawn(executor, std::move(task), asio::use_future).get();
}

// The folder of the test executables, with the real sidecars beside them.
std::filesystem::path bin_dir();

// Writes an executable shell script (a fake sidecar for failures a real program cannot show).
void write_script(const std::filesystem::path& path, std::string_view body);

// Runs a program to its end (no shell) and gives its exit code; its standard error is returned in `err`.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* err = nullptr,
                std::string* out = nullptr);

// Generated clips from FFmpeg's own test sources.
struct ClipOptions {
  double seconds = 2;
  int width = 320;
  int height = 240;
  std::string rate = "25";
  bool audio = false;
  bool video = true;
  std::string codec = "libx264";  // for .mp4/.mkv; other containers choose their own
  bool streamed = false;          // .webm/.mkv written as a live recording is: no stored length
};
// Makes the clip with the real FFmpeg beside the tests; throws when FFmpeg fails.
std::filesystem::path make_clip(const std::filesystem::path& path, const ClipOptions& options = {});

// What ffprobe reports of a file: each stream's codec_type, codec_name, profile, pix_fmt, width,
// height and counted frames (nb_read_frames), and the format's duration.
struct ProbedStream {
  std::string type, codec, profile, pixel_format;
  int width = 0, height = 0;
  long frames = 0;
};
struct ProbedFile {
  std::vector<ProbedStream> streams;
  double duration = 0;
  const ProbedStream* first(const std::string& type) const;
};
ProbedFile ffprobe(const std::filesystem::path& file);

// The processes whose parent is this process (zombies included), from /proc.
std::vector<int> child_processes();
// The processes of this system with `argument` among their arguments, from /proc.
std::vector<int> processes_with_argument(const std::string& argument);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Records the events an application handle emits.
class EventRecorder {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void attach(PlatformApp& app);
  std::vector<Event> events() const;
  std::vector<std::string> payloads() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace vornak::testing
