/*
 * Test helpers that set up process-wide fixtures and inspect what the code under test did:
 * temporary folders, environment overrides, captured log records and app events, child programs,
 * generated media clips and /proc scans. Scoped types change shared state (files, environment,
 * pthread default attributes, log observers) in their constructors and restore it in their
 * destructors, so each must outlive the code that relies on it. Programs are started through
 * run_program, which make_clip and ffprobe share, and bin_dir locates them. LogCapture and
 * EventRecorder fill vectors from callbacks under a mutex and hand out copies.
 */
#include "support/test_support.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/json.hpp"

namespace vornak::testing {

// Names combine the pid with a random number so parallel test processes do not collide;
// create_directory returns false when the name already exists, which triggers another try, and
// after 100 tries the constructor throws.
TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("vornak-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Uses only error_code overloads, so the destructor never throws and any failure to remove is
// silently ignored.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make everything writable before removing it.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  // The lambda captures this, so the observer must be removed (in the destructor) before the
  // object goes away; the mutex covers records arriving from other threads.
  handle_ = log::add_observer([this](const log::Record& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(r);
  });
}

LogCapture::~LogCapture() { log::remove_observer(handle_); }

// Returns a copy taken under the lock, so callers can iterate while new records keep arriving.
std::vector<log::Record> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  for (const auto& r : records())
    out.push_back("[" + r.target + "][" + std::string(log::level_name(r.level)) + "] " + r.message);
  return out;
}

// Exact match on all three fields; a message that merely contains the text does not count.
bool LogCapture::contains(std::string_view target, log::Level level, std::string_view message) const {
  for (const auto& r : records())
    if (r.target == target && r.level == level && r.message == message) return true;
  return false;
}

std::filesystem::path bin_dir() {
  // A non-empty VORNAK_TEST_BIN_DIR wins; an empty or unset one falls back to the folder of the
  // running executable, read from /proc/self/exe.
  if (const char* dir = std::getenv("VORNAK_TEST_BIN_DIR"); dir && *dir) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

void write_script(const std::filesystem::path& path, std::string_view body) {
  // Prepends the shebang line and appends a newline, then sets mode 0755 so the script can be
  // executed directly.
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* err,
                std::string* out) {
  // Each call builds its own Runtime and blocks in run_sync until the program ends.
  Runtime rt(1);
  auto result = run_sync(rt.executor(), SidecarCommand(program, rt.executor()).args(args).output());
  // Only a failure to start throws; a nonzero exit status is returned to the caller.
  if (!result) throw std::runtime_error("cannot start " + program.string() + ": " + result.error());
  if (err) *err = result->stderr_bytes;
  if (out) *out = result->stdout_bytes;
  // When no exit code is reported, -1 is returned.
  return result->code.value_or(-1);
}

std::filesystem::path make_clip(const std::filesystem::path& path, const ClipOptions& o) {
  std::vector<std::string> args = {"-hide_banner", "-y"};
  // std::to_string on a double gives six decimals: the default 2 seconds becomes "2.000000" in
  // duration=2.000000.
  const std::string seconds = std::to_string(o.seconds);
  if (o.video) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "testsrc=size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                                 ":rate=" + o.rate + ":duration=" + seconds});
  }
  if (o.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds});
  auto ext = path.extension().string();
  // Codec and pixel format are forced only for .mp4 and .mkv; other extensions keep FFmpeg's
  // defaults for their container.
  if (o.video && (ext == ".mp4" || ext == ".mkv")) args.insert(args.end(), {"-c:v", o.codec, "-pix_fmt", "yuv420p"});
  if (o.audio && (ext == ".mp4" || ext == ".mkv")) args.insert(args.end(), {"-c:a", "aac"});
  // The Matroska muxer's live mode writes what it writes to a pipe: no length, no seek index.
  if (o.streamed) args.insert(args.end(), {"-live", "1"});
  args.push_back(path.string());
  std::string err;
  // A nonzero exit throws with FFmpeg's standard error attached.
  if (run_program(bin_dir() / "ffmpeg", args, &err) != 0)
    throw std::runtime_error("ffmpeg could not make " + path.string() + ":\n" + err);
  return path;
}

// The returned pointer points into streams and stays valid only while that vector is left
// unchanged; nullptr when no stream has the type.
const ProbedStream* ProbedFile::first(const std::string& type) const {
  for (const auto& s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

ProbedFile ffprobe(const std::filesystem::path& file) {
  // ffprobe is looked for beside the resolved ffmpeg, so a symlinked ffmpeg leads to the folder of
  // its target.
  auto program = std::filesystem::canonical(bin_dir() / "ffmpeg").parent_path() / "ffprobe";
  std::string out, err;
  int code = run_program(program,
                         {"-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,codec_name,profile,pix_fmt,width,height,nb_read_frames:format=duration",
                          "-of", "json", file.string()},
                         &err, &out);
  if (code != 0) throw std::runtime_error("ffprobe failed on " + file.string() + ": " + err);
  auto doc = json::parse_document(out);
  if (!doc) throw std::runtime_error("ffprobe output: " + doc.error());
  ProbedFile result;
  // A missing or non-string field becomes an empty string.
  auto text = [](const json::Value* v) { return v && v->kind() == json::Value::Kind::string ? v->as_string() : ""; };
  // Accepts numbers written as strings ("2.000000" gives 2.0 through atof) and unsigned integers;
  // anything else, including a missing field, gives 0.
  auto number = [](const json::Value* v) -> double {
    if (!v) return 0;
    if (v->kind() == json::Value::Kind::string) return std::atof(v->as_string().c_str());
    if (v->kind() == json::Value::Kind::unsigned_integer) return static_cast<double>(v->as_unsigned());
    return 0;
  };
  // Without a "streams" member the result simply has no streams.
  if (const auto* streams = doc->find("streams")) {
    for (const auto& s : streams->as_array()) {
      result.streams.push_back(ProbedStream{
          text(s.find("codec_type")), text(s.find("codec_name")), text(s.find("profile")), text(s.find("pix_fmt")),
          static_cast<int>(number(s.find("width"))), static_cast<int>(number(s.find("height"))),
          static_cast<long>(number(s.find("nb_read_frames")))});
    }
  }
  if (const auto* format = doc->find("format")) result.duration = number(format->find("duration"));
  return result;
}

void EventRecorder::attach(PlatformApp& app) {
  // Nothing here detaches the listener, so the recorder must outlive every event the app can still
  // send.
  app.listen([this](std::string_view name, std::string_view payload) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(name), std::string(payload)});
  });
}

std::vector<EventRecorder::Event> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventRecorder::payloads() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.payload);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Truncates any existing file; open or write errors are not reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // saved_ tells an unset variable apart from one set to an empty string, so the destructor
  // restores exactly one of the two.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedVariable::~ScopedVariable() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// dir_ is declared first and therefore built before the ScopedVariable members that use it; only
// the home folder is created, config and data are not.
TemporaryHome::TemporaryHome()
    : home_("HOME", (dir_ / "home").string()),
      config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
      data_("XDG_DATA_HOME", (dir_ / "data").string()) {
  std::filesystem::create_directories(dir_ / "home");
}

// 256 TiB: more than a process's whole address space (128 TiB).
constexpr std::size_t unmappable_stack = std::size_t{1} << 48;

// Saves the current default stack size, then installs unmappable_stack; the default is changed
// only if setting the size succeeded, and any failure throws.
NoRoomForThreads::NoRoomForThreads() {
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) throw std::runtime_error("pthread_getattr_default_np");
  ::pthread_attr_getstacksize(&attr, &saved_stack_);
  int rc = ::pthread_attr_setstacksize(&attr, unmappable_stack);
  if (rc == 0) rc = ::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot set the default thread stack");
}

// Restores the saved size; if the defaults cannot be read, they are left as they are.
NoRoomForThreads::~NoRoomForThreads() {
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) return;
  ::pthread_attr_setstacksize(&attr, saved_stack_);
  (void)::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
}

std::vector<int> child_processes() {
  std::vector<int> children;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    auto close = stat.rfind(')');
    // A process that has exited since the listing yields an empty stat and is skipped here.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) children.push_back(std::stoi(name));
  }
  return children;
}

std::vector<int> processes_with_argument(const std::string& argument) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    // Arguments are separated by NUL bytes; argv[0] is compared too.
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < cmdline.size()) {
      auto end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      // Each argument is compared whole: "ffmpeg\0-i\0x" matches "-i" but not "-"; the break
      // counts a process only once.
      if (cmdline.compare(start, end - start, argument) == 0) {
        found.push_back(std::stoi(name));
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

}  // namespace vornak::testing
