#pragma once
// Helpers of the settings tests: a temporary home with its XDG folders, application handles, a
// child process that runs an operation under an unprivileged user or a file-size limit, and
// readable failure output for the records.

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "settings/app_settings.hpp"
#include "settings/legacy_settings.hpp"
#include "support/test_support.hpp"

namespace vornak {

// Failure messages show records as their compact JSON.
inline void PrintTo(const AppSettings& s, std::ostream* os) { *os << app_settings_to_json(s); }
inline void PrintTo(const GlobalSettings& s, std::ostream* os) { *os << global_settings_to_json(s); }
inline void PrintTo(const FormatSettings& s, std::ostream* os) { *os << format_settings_to_json(s); }

}  // namespace vornak

namespace vornak::testing {

// The shared temporary home, with the places of the settings file in it.
class TempHome : public TemporaryHome {
 public:
  const std::filesystem::path& root() const { return dir().path(); }
  std::filesystem::path config_home() const { return config(); }
  std::filesystem::path app_dir() const { return config_home() / "app.vornak"; }
  std::filesystem::path settings_file() const { return app_dir() / "settings.json"; }
};

// The real application handle on an executor without threads (the settings commands run
// synchronously), so that tests may fork.
class ThreadlessApp {
 public:
  ThreadlessApp() : app_(io_.get_executor()) {}
  const AppHandle& handle() const { return app_; }
  operator const AppHandle&() const { return app_; }

 private:
  asio::io_context io_;
  PlatformApp app_;
};

// An application handle whose path service cannot name the data folder.
class NoDataDirApp : public AppHandle {
 public:
  explicit NoDataDirApp(std::string error) : error_(std::move(error)) {}
  Result<SidecarCommand> sidecar(std::string_view) const override { return fail("no sidecars here"); }
  void emit(std::string_view, std::string_view) const override {}
  Result<std::filesystem::path> app_data_dir() const override { return fail(error_); }
  asio::any_io_executor executor() const override { return io_.get_executor(); }

 private:
  std::string error_;
  mutable asio::io_context io_;
};

// The user that the unprivileged cases run as: nobody when the tests run as root (root passes every
// permission check), the current user otherwise.
uid_t unprivileged_uid();
gid_t unprivileged_gid();
// Hands a file or folder to that user.
void give_to_unprivileged_user(const std::filesystem::path& path);

struct ChildLimits {
  bool unprivileged = false;                     // run as unprivileged_uid()
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes; the child ignores SIGXFSZ
                                                 // through ignore_write_signals

  static ChildLimits as_unprivileged_user() { return ChildLimits{true, std::nullopt}; }
  static ChildLimits with_file_size_limit(unsigned long bytes) { return ChildLimits{false, bytes}; }
};

// Runs `body` in a forked child process under the limits and returns the text it produced. The
// body must not use test assertions; it reports through its text. A child that does not end
// normally gives a text starting with "child failed".
std::string run_in_child(const ChildLimits& limits, const std::function<std::string()>& body);

// What stays the same when a file is written in place.
struct FileFacts {
  uid_t owner = 0;
  gid_t group = 0;
  unsigned mode = 0;  // permission bits
  unsigned long links = 0;
  ino_t inode = 0;
  bool operator==(const FileFacts&) const = default;
};
FileFacts file_facts(const std::filesystem::path& path);
void PrintTo(const FileFacts& f, std::ostream* os);

// The id of a process that has ended and been reaped.
pid_t pid_of_ended_process();

// Another process that takes the lock of files (as a writer of a temporary file does) and holds it
// until end().
class LockHolder {
 public:
  LockHolder();
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  pid_t pid() const { return pid_; }
  // Returns once every file is locked; throws when one cannot be.
  void lock(const std::vector<std::filesystem::path>& files);
  // Ends the process, which releases its locks.
  void end();

 private:
  pid_t pid_ = -1;
  int commands_ = -1, replies_ = -1;
};

// Names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& dir);

// A JSON value of `depth` containers one inside the other (arrays and objects by turns).
std::string deeply_nested_json(std::size_t depth);

// A flat-shape file of the older format with every key given.
std::string full_legacy_text();

}  // namespace vornak::testing
