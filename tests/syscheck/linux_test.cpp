// The Linux build of the console probe, started the ways a user or a script might start it.

#include "launch.h"
#include "report.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace syscheck_test {
namespace {

// One run of the probe: the arguments appended after the program, the VORNAK_BACKTRACE value
// (std::nullopt leaves it unset, while "" sets it to an empty value), the standard handles, and
// the report ending expected on standard error.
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

// Every case expects exit code 101. Only an unset variable or "0" keeps the hint; "1", "FULL", ""
// and "yes" all give the short backtrace, and only lowercase "full" gives every frame. Where
// standard error is closed, on /dev/null or a pipe without reader, nothing can be read back, so
// the ending is none.
const Case cases[] = {
    {"plain", {}, std::nullopt, Input::null_device, ErrorOutput::file, Ending::hint},
    {"arguments",
     {"--help", "-v", "clip.mp4", ""},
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
    {"stderr_terminal", {}, std::nullopt, Input::null_device, ErrorOutput::terminal, Ending::hint},
    {"switch_0", {}, "0", Input::null_device, ErrorOutput::file, Ending::hint},
    {"switch_1", {}, "1", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_FULL", {}, "FULL", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_empty", {}, "", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_other", {}, "yes", Input::null_device, ErrorOutput::file, Ending::short_backtrace},
    {"switch_full", {}, "full", Input::null_device, ErrorOutput::file, Ending::full_backtrace},
    {"switch_1_pipe", {}, "1", Input::null_device, ErrorOutput::pipe, Ending::short_backtrace},
    {"switch_full_pipe", {}, "full", Input::null_device, ErrorOutput::pipe, Ending::full_backtrace},
    {"switch_full_reader_gone",
     {},
     "full",
     Input::null_device,
     ErrorOutput::pipe_without_reader,
     Ending::none},
    {"switch_full_stderr_closed", {}, "full", Input::closed, ErrorOutput::closed, Ending::none},
};

class LinuxProbe : public testing::TestWithParam<Case> {};

// The SIGPIPE remark matters for the reader_gone cases: writing to a pipe with no reader raises
// SIGPIPE, whose default action would end the probe by signal instead of with 101.
TEST_P(LinuxProbe, ReportsAndExitsWith101) {
    const Case& c = GetParam();
    Launch launch;
    launch.command = {SYSCHECK_PROGRAM};
    // The arguments follow the program itself; the "arguments" case includes an empty one.
    launch.command.insert(launch.command.end(), c.arguments.begin(), c.arguments.end());
    launch.backtrace = c.backtrace;
    launch.input = c.input;
    launch.error = c.error;

    const Outcome outcome = run(launch);

    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal
                                << (outcome.signal == SIGPIPE ? " (SIGPIPE)" : "");
    EXPECT_EQ(outcome.exit_code, 101);
    // With a terminal, standard output is that same terminal, so Outcome::output is left unchecked
    // and only the cleaned terminal text is compared.
    if (c.error == ErrorOutput::terminal) {
        // The terminal turns each line feed into a carriage return and a line feed.
        expect_report(terminal_text(outcome.error), c.ending);
    } else {
        EXPECT_EQ(outcome.output, "") << "nothing goes to standard output";
        expect_report(outcome.error, c.ending);
    }
}

// The generator turns each case's name into the test name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LinuxProbe, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The location in the failure header is the failing statement's real place in the source.
TEST(LinuxProbeSource, FailingStatementIsAtLine454Column5) {
    std::istringstream source(read_file(SYSCHECK_SOURCE_FILE));
    std::string line;
    for (int number = 1; number <= 454 && std::getline(source, line); ++number) {
    }
    EXPECT_EQ(line, "    SYSCHECK_FAIL(\"If you see this message, system is working.\");");
}

}  // namespace
}  // namespace syscheck_test
