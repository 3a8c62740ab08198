#pragma once
// The logging facility: named targets, a level filter, standard output and an optional log file.
//
// Line layout, in coordinated universal time:
//   [2026-12-16][03:59:46][vornak::converter][INFO] message
// Lines from any thread are written whole; they never interleave with each other or with other
// lines written through write_stdout_line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace vornak::log {

enum class Level { error = 1, warn, info, debug, trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

// The module targets.
inline constexpr std::string_view app = "vornak";
inline constexpr std::string_view converter = "vornak::converter";
inline constexpr std::string_view compression = "vornak::converter::compression";
inline constexpr std::string_view ffmpeg_utils = "vornak::ffmpeg_utils";
inline constexpr std::string_view video_info = "vornak::video_info";
inline constexpr std::string_view settings = "vornak::settings";

struct Target {
  enum class Kind { standard_output, log_dir };
  Kind kind = Kind::standard_output;
  std::optional<std::string> file_name;  // log_dir only; absent gives the default name
};

// A log file larger than this is deleted when logging starts, and a new one begun.
inline constexpr std::uintmax_t log_file_limit = 40000;

struct Config {
  std::vector<Target> targets{Target{}};
  Level max_level = Level::info;
  std::filesystem::path log_dir;  // for log_dir targets
  std::string default_file_name = "Vornak.log";
};

// Replaces the current targets and level. Opens the log file of a log_dir target (creating the
// folder, applying the size limit); on failure nothing changes and the error is returned.
Result<void> start(const Config& config);

// Formats and writes one line when `level` passes the filter. Safe from any thread.
void write(Level level, std::string_view target, std::string_view message);
bool enabled(Level level);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::debug, target, message); }

// Formats one line as the facility writes it (without the final newline).
std::string format_line(Level level, std::string_view target, std::string_view message);

// Writes a whole line (a newline is added) to standard output under the facility's lock.
void write_stdout_line(std::string_view line);

// An observer that receives every accepted record (used by tests and hosts); returns a handle for removal.
struct Record {
  Level level;
  std::string target;
  std::string message;
};
using Observer = std::function<void(const Record&)>;
int add_observer(Observer observer);
void remove_observer(int handle);

// Whether standard output receives lines (hosts that own standard output may turn it off).
void set_stdout_enabled(bool enabled);

}  // namespace vornak::log
