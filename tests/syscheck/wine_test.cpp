// The Windows build of the console probe, run under Wine.
//
// The tests share one private Wine prefix in the build folder. Preparing it the first time
// (wineboot) takes a while; ctest does it once in the fixture test WinePrefix.IsReady,
// and any test process started on its own does it under a file lock. A Wine server is kept
// running for the prefix (it ends a minute after its last program, or when ctest's cleanup
// step stops it) so that no test's pipe or terminal is inherited by Wine's own background
// processes. Where Wine is missing or cannot run programs, the tests skip and say why.

#include "launch.h"
#include "report.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace syscheck_test {
namespace {

const std::string program = windows_program(SYSCHECK_WINDOWS_PROGRAM);
const std::string wine_loader = SYSCHECK_WINE;
const std::string wine_server = SYSCHECK_WINESERVER;
const std::string prefix = SYSCHECK_WINE_PREFIX;

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> wine_environment() {
    return {
        "WINEPREFIX=" + prefix,
        "WINEDEBUG=-all",
        // No offers to install Mono or Gecko.
        "WINEDLLOVERRIDES=mscoree,mshtml=",
    };
}

// Runs a Wine command with all standard handles on /dev/null.
Outcome run_quietly(std::vector<std::string> command) {
    Launch launch;
    launch.command = std::move(command);
    launch.environment = wine_environment();
    launch.error = ErrorOutput::null_device;
    return run(launch);
}

struct WineState {
    bool usable = false;
    std::string problem;  // why the tests skip
};

void write_marker(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (!text.empty() && ::write(fd, text.data(), text.size()) < 0)
        ADD_FAILURE() << "cannot write " << path;
    ::close(fd);
}

// Makes the prefix ready (once; `retry` tries again after an earlier failure) and starts the
// Wine server for it. Returns why Wine cannot be used, or an empty string.
std::string prepare(bool retry) {
    if (program.empty() || !exists(program))
        return "syscheck.exe was not built (needs mingw-w64 and VORNAK_WINDOWS=ON; "
               "run scripts/install-deps.sh)";
    if (!executable(wine_loader) || !executable(wine_server))
        return "Wine (wine64) is not installed; run scripts/install-deps.sh";

    const std::string parent = prefix.substr(0, prefix.rfind('/'));
    ::mkdir(parent.c_str(), 0755);
    const int lock = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return "cannot create " + prefix + ".lock: " + std::strerror(errno);
    ::flock(lock, LOCK_EX);

    // Markers beside the prefix: ".broken" holds why an earlier preparation failed, ".ready"
    // says that Wine ran a program in the prefix.
    const std::string broken_marker = prefix + ".broken";
    const std::string ready_marker = prefix + ".ready";
    if (retry) {
        ::unlink(broken_marker.c_str());
        ::unlink(ready_marker.c_str());
    }
    std::string problem = read_file(broken_marker);
    if (problem.empty() && !exists(prefix + "/system.reg")) {
        const Outcome boot = run_quietly({wine_loader, "wineboot", "--init"});
        run_quietly({wine_server, "-w"});
        if (!exists(prefix + "/system.reg"))
            problem = "wineboot could not create the Wine prefix " + prefix + " (exit code " +
                      std::to_string(boot.exit_code) + ")";
    }
    if (problem.empty()) {
        // A lasting server, and Wine's background processes, started with no test's handles.
        // Starting the server fails (harmlessly, with exit code 2) when it runs already.
        const bool started = run_quietly({wine_server, "-p60"}).exit_code == 0;
        if (started || !exists(ready_marker)) run_quietly({wine_loader, "wineboot"});
    }
    if (problem.empty() && !exists(ready_marker)) {
        const Outcome check = run_quietly({wine_loader, "cmd", "/c", "exit", "7"});
        if (!check.exited || check.exit_code != 7)
            problem =
                "Wine cannot run Windows programs on this machine (\"cmd /c exit 7\" ended with " +
                (check.exited ? "exit code " + std::to_string(check.exit_code)
                              : "signal " + std::to_string(check.signal)) +
                ")";
        write_marker(problem.empty() ? ready_marker : broken_marker, problem);
    }
    ::close(lock);
    return problem;
}

const WineState& wine() {
    static const WineState state = [] {
        WineState s;
        s.problem = prepare(false);
        s.usable = s.problem.empty();
        return s;
    }();
    return state;
}

#define SKIP_WITHOUT_WINE()                                                              \
    do {                                                                                 \
        if (!wine().usable) GTEST_SKIP() << "Windows tests skipped: " << wine().problem; \
    } while (false)

// The setup step of the Windows tests (ctest fixture): prepares the prefix, trying again
// even if an earlier run found Wine unusable.
TEST(WinePrefix, IsReady) {
    const std::string problem = prepare(true);
    if (!problem.empty()) GTEST_SKIP() << "Windows tests skipped: " << problem;
}

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> backtrace;
    Input input;
    ErrorOutput error;
    Ending ending;
};

// Names the case in gtest messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case cases[] = {
    {"plain", {}, std::nullopt, Input::null_device, ErrorOutput::file, Ending::hint},
    {"arguments",
     {"/?", "--help", "clip.mp4"},
     std::nullopt,
     Input::null_device,
     ErrorOutput::file,
     Ending::hint},
    {"stdin_closed", {}, std::nullopt, Input::closed, ErrorOutput::file, Ending::hint},
    {"stdin_from_file", {}, std::nullopt, Input::file, ErrorOutput::file, Ending::hint},
    {"stderr_pipe", {}, std::nullopt, Input::null_device, ErrorOutput::pipe, Ending::hint},
    {"stderr_pipe_reader_gone",
     {},
     std::nullopt,
     Input::null_device,
     ErrorOutput::pipe_without_reader,
     Ending::none},
    {"stderr_closed", {}, std::nullopt, Input::null_device, ErrorOutput::closed, Ending::none},
    {"stderr_null_device",
     {},
     std::nullopt,
     Input::null_device,
     ErrorOutput::null_device,
     Ending::none},
    // A terminal makes Wine give the program a console: the WriteConsoleW path.
    {"stderr_console", {}, std::nullopt, Input::null_device, ErrorOutput::terminal, Ending::hint},
    {"switch_0", {}, "0", Input::null_device, ErrorOutput::file, Ending::hint},
    {"switch_1", {}, "1", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_FULL", {}, "FULL", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_empty", {}, "", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_other", {}, "yes", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_full", {}, "full", Input::null_device, ErrorOutput::file, Ending::full_backtrace},
    {"switch_full_pipe", {}, "full", Input::null_device, ErrorOutput::pipe, Ending::full_backtrace},
    {"switch_1_console",
     {},
     "1",
     Input::null_device,
     ErrorOutput::terminal,
     Ending::short_backtrace},
    {"switch_full_reader_gone",
     {},
     "full",
     Input::null_device,
     ErrorOutput::pipe_without_reader,
     Ending::none},
};

class WineProbe : public testing::TestWithParam<Case> {};

TEST_P(WineProbe, ReportsAndExitsWith101) {
    SKIP_WITHOUT_WINE();
    const Case& c = GetParam();
    Launch launch;
    launch.command = {wine_loader, program};
    launch.command.insert(launch.command.end(), c.arguments.begin(), c.arguments.end());
    launch.backtrace = c.backtrace;
    launch.environment = wine_environment();
    launch.input = c.input;
    launch.error = c.error;

    const Outcome outcome = run(launch);

    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_code, 101);
    if (c.error == ErrorOutput::terminal) {
        // Wine's console draws with control sequences and carriage returns of its own.
        expect_report(terminal_text(outcome.error), c.ending);
    } else {
        EXPECT_EQ(outcome.output, "") << "nothing goes to standard output";
        expect_report(outcome.error, c.ending);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WineProbe, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace syscheck_test
