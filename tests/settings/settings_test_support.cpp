#include "settings_test_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vornak::testing {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempHome::TempHome()
    : home_("HOME", (dir_ / "home").string()),
      config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
      data_("XDG_DATA_HOME", (dir_ / "data").string()) {
  fs::create_directories(dir_ / "home");
}

uid_t unprivileged_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t unprivileged_gid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

void give_to_unprivileged_user(const fs::path& path) {
  if (::geteuid() != 0) return;
  if (::lchown(path.c_str(), unprivileged_uid(), unprivileged_gid()) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to the unprivileged user");
}

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void child_main(int out, const ChildLimits& limits, const std::function<std::string()>& body) {
  if (limits.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{*limits.file_size_limit, *limits.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      write_all(out, "child failed: setrlimit");
      ::_exit(1);
    }
  }
  if (limits.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_gid()) != 0 || ::setuid(unprivileged_uid()) != 0) {
      write_all(out, "child failed: cannot drop privileges");
      ::_exit(1);
    }
  }
  std::string text = body();
  write_all(out, text);
  ::close(out);
  ::_exit(0);
}

}  // namespace

std::string run_in_child(const ChildLimits& limits, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "child failed: pipe";
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    ::close(fds[0]);
    child_main(fds[1], limits, body);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed (status " + std::to_string(status) + "): " + text;
  return text;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string full_legacy_text() {
  return R"({
  "fps": 12.5,
  "width": 640,
  "height": null,
  "resize_enabled": true,
  "resize_dimension": "width",
  "format": "webm",
  "output_location": "custom",
  "custom_folder_path": "/media/clips",
  "max_colors": 128,
  "use_better_colors": true,
  "inf_loop": false,
  "loop_count": 3,
  "matte_alpha": true,
  "matte_alpha_color": "#00ff00",
  "compression": "medium",
  "preserve_colors_per_frame": false,
  "open_gif_folder": false,
  "target_size_enabled": true,
  "target_size_kb": 500,
  "webp_quality": 70,
  "webp_lossless": true,
  "webm_bitrate": 1500,
  "webm_max_bitrate": 3000,
  "webm_bitrate_auto": false,
  "mp4_bitrate": 2500,
  "mp4_max_bitrate": 5000,
  "mp4_bitrate_auto": false
})";
}

}  // namespace vornak::testing
