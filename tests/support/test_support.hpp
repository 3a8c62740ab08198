#pragma once
// Helpers shared by the tests: temporary folders, captured log records.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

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

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vornak::testing
