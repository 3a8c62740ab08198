/*
 * Keeps one process-wide State behind a mutex. start swaps in a new file, standard-output choice
 * and level, and write then filters each line, formats it and sends it to standard output, the log
 * file and every observer. Levels run from error (1) to trace (5), and a line passes when its
 * level is at most max_level.
 */
#include "platform/logging.hpp"

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace vornak::log {
namespace {

// Shared by every call; each field is read or changed only while mutex is held.
struct State {
  std::mutex mutex;
  Level max_level = Level::info;
  bool to_stdout = true;
  // Set only by set_stdout_enabled, and start leaves it as it is, so a host's choice outlasts a
  // restart.
  bool stdout_enabled = true;
  UniqueFd file;
  std::map<int, Observer> observers;
  // Handles count up from 1 and are never reused within the process.
  int next_observer = 1;
};

State& state() {
  static State* s = new State();  // never destroyed: lines may still come from detached threads at exit
  return *s;
}

// Uses gmtime_r, so stamps are in UTC whatever the local zone; the buffer is far larger than the
// 22 characters written.
std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

Result<UniqueFd> open_log_file(const Config& config, const Target& target) {
  std::error_code ec;
  std::filesystem::create_directories(config.log_dir, ec);
  if (ec) return fail("Failed to create log directory " + config.log_dir.string() + ": " + ec.message());
  auto path = config.log_dir / target.file_name.value_or(config.default_file_name);
  // A missing file sets ec and skips the removal; only an existing file over the limit (say 40001
  // bytes) is deleted before the file is opened for appending.
  auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > log_file_limit) {
    std::filesystem::remove(path, ec);
    if (ec) return fail("Failed to remove log file " + path.string() + ": " + ec.message());
  }
  auto file = open_for_appending(path);
  if (!file) return fail("Failed to open log file " + path.string() + ": " + file.error());
  return file;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  // Reached only for a value outside the enum's five members.
  return "INFO";
}

Result<void> start(const Config& config) {
  bool to_stdout = false;
  UniqueFd file;
  // Only the first log_dir target opens a file; later ones are skipped. An empty target list turns
  // off both standard output and the file.
  for (const Target& target : config.targets) {
    if (target.kind == Target::Kind::standard_output) {
      to_stdout = true;
    } else if (!file.valid()) {
      auto fd = open_log_file(config, target);
      // Returns before the state is touched, so a failed start keeps the previous targets and
      // level.
      if (!fd) return std::move(fd).take_error();
      file = std::move(fd).value();
    }
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.file = std::move(file);
  s.to_stdout = to_stdout;
  s.max_level = config.max_level;
  return {};
}

bool enabled(Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return level <= s.max_level;
}

std::string format_line(Level level, std::string_view target, std::string_view message) {
  std::string line = timestamp();
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (level > s.max_level) return;
  }
  std::string line = format_line(level, target, message);
  line += '\n';
  // Each whole line is written under the lock, which keeps lines from different threads from
  // interleaving.
  std::lock_guard lock(s.mutex);
  // A failed write (closed descriptor, gone reader) drops the line.
  if (s.to_stdout && s.stdout_enabled) (void)write_all(standard_output_fd, line);
  if (s.file.valid()) (void)write_all(s.file.get(), line);
  if (!s.observers.empty()) {
    Record record{level, std::string(target), std::string(message)};
    // Observers run while the lock is held, so they must not call back into this facility:
    // std::mutex is not recursive.
    for (auto& [id, observer] : s.observers) observer(record);
  }
}

// Writes even when set_stdout_enabled(false) is in force and ignores the level; it only shares the
// lock.
void write_stdout_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  State& s = state();
  std::lock_guard lock(s.mutex);
  (void)write_all(standard_output_fd, line);
}

int add_observer(Observer observer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.next_observer++;
  s.observers.emplace(id, std::move(observer));
  return id;
}

void remove_observer(int handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // An unknown handle is ignored.
  s.observers.erase(handle);
}

void set_stdout_enabled(bool enabled) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.stdout_enabled = enabled;
}

}  // namespace vornak::log
