// How much the FFmpeg runner adds to a bare FFmpeg run: one conversion pass of a 10-second 1280x720
// clip through run_ffmpeg_with_progress, and the same argument list run directly (standard error to
// /dev/null), alternately, several times each. Prints the medians and their ratio.
//
//   build/bin/bench_runner_overhead [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_utils/runner.hpp"
#include "platform/logging.hpp"
#include "platform/paths.hpp"

// The process's environment, passed unchanged to each child that run_direct starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts the program with its three standard streams all on /dev/null and waits for it. The result
// is its exit status, or -1 when it could not be started or was ended by a signal. Nothing is read
// from it, so this is the bare run the runner is measured against.
int run_direct(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv[0] is the program's own path, and the list ends with the null pointer that posix_spawn
  // uses to find its end.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does no PATH search, so program must be a usable path as given.
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn reports failure through its return value, not through errno.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CPU time this process has used so far (the runner's own work: reading pipes, parsing, events).
double own_cpu_seconds() {
  // User and system time are summed, seconds and microseconds separately; e.g. 1 s 600000 µs plus
  // 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's list as it was. With an even count it
// takes the upper of the two middle values; e.g. [1,2,3,4] gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornak;
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  auto bin = paths::executable_dir();
  if (!bin) return 1;
  // FFmpeg is looked for next to the benchmark's own executable, not on the search path.
  const std::string ffmpeg = (*bin / "ffmpeg").string();
  // Naming the directory after the process id keeps concurrent benchmark runs from sharing files.
  auto dir = std::filesystem::temp_directory_path() / ("vornak-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string clip = (dir / "clip.mp4").string();
  const std::string out = (dir / "out.mp4").string();

  std::printf("making a 10 s 1280x720 clip...\n");
  // The source clip is made with the same bare spawn: 25 fps for 10 s gives 250 frames.
  if (run_direct(ffmpeg, {"-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=10", "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", clip}) != 0) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }
  // The MP4 command's pass for this clip.
  const std::vector<std::string> pass = {"-i",   clip, "-c:v",      "libx264", "-c:a", "aac",
                                         "-crf", "23", "-progress", "pipe:2",  "-y",   out};

  log::Config quiet;
  quiet.targets.clear();
  (void)log::start(quiet);
  Runtime rt(2);
  PlatformApp app(rt.executor());
  std::atomic<int> events{0};
  app.listen([&](std::string_view, std::string_view) { ++events; });

  std::vector<double> runner_times, direct_times;
  double own_cpu = 0;
  for (int i = 0; i < runs; ++i) {
    double c0 = own_cpu_seconds();
    auto t0 = Clock::now();
    // This thread blocks on the coroutine's future, so t1 - t0 is the whole runner pass, event
    // delivery included.
    auto r = asio::co_spawn(rt.executor(), run_ffmpeg_with_progress(app, pass, "Creating MP4", 10.0, only_pass),
                            asio::use_future)
                 .get();
    auto t1 = Clock::now();
    // Only the runner's stretch is counted, and RUSAGE_SELF leaves out the children's CPU time, so
    // this is work done inside this process.
    own_cpu += own_cpu_seconds() - c0;
    if (!r) {
      std::fprintf(stderr, "runner failed: %s\n", r.error().c_str());
      return 1;
    }
    // The direct run follows at once with the same arguments, so each pair sees similar machine
    // conditions; -y lets both overwrite the same output file.
    int rc = run_direct(ffmpeg, pass);
    auto t2 = Clock::now();
    if (rc != 0) return 1;
    runner_times.push_back(std::chrono::duration<double>(t1 - t0).count());
    direct_times.push_back(std::chrono::duration<double>(t2 - t1).count());
    std::printf("run %d: runner %.3f s, direct %.3f s\n", i + 1, runner_times.back(), direct_times.back());
  }
  double r = median(runner_times), d = median(direct_times);
  // A ratio above 1 means the runner is slower; e.g. 10.2 s against 10.0 s prints 1.0200 (+2.00%).
  std::printf("median runner %.3f s, median direct %.3f s, ratio %.4f (%+.2f%%), %d events\n", r, d, r / d,
              (r / d - 1) * 100, events.load());
  // E.g. 0.05 s of own CPU over 5 runs against a 10 s direct median prints 10.0 ms and 0.100%.
  std::printf("runner's own CPU time: %.1f ms per run (%.3f%% of the bare FFmpeg time)\n", own_cpu / runs * 1000,
              own_cpu / runs / d * 100);
  std::filesystem::remove_all(dir);
  return 0;
}
