#pragma once
// Helpers shared by the tests: temporary folders, captured log records.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/logging.hpp"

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

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vornak::testing
