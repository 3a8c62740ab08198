// Starting the console probe (or Wine running it) with chosen standard handles and
// environment, and collecting what it leaves behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace syscheck_test {

// Where the probe's standard input comes from.
enum class Input {
    null_device,  // /dev/null
    closed,       // no descriptor 0 at all
    file,         // a file with a few lines in it
};

// Where the probe's standard error goes.
enum class ErrorOutput {
    file,                 // a fresh file, read back after the run
    pipe,                 // a pipe, read by the test until end of file
    pipe_without_reader,  // a pipe whose read end is closed before the start
    closed,               // no descriptor 2 at all
    null_device,          // /dev/null
    terminal,             // a pseudo-terminal, which is then also standard input and output
};

struct Launch {
    std::vector<std::string> command;      // program and arguments
    std::optional<std::string> backtrace;  // VORNAK_BACKTRACE; removed when empty
    std::vector<std::string> environment;  // more NAME=value entries
    Input input = Input::null_device;
    ErrorOutput error = ErrorOutput::file;
};

struct Outcome {
    bool exited = false;  // ended through exit, not by a signal
    int exit_code = -1;
    int signal = 0;
    std::string output;  // what reached the standard output file (not for `terminal`)
    std::string error;   // what reached the standard error file, pipe or terminal
};

// Runs the command to its end. Failures of the test machinery itself are reported as
// gtest failures and give an Outcome with exited false.
Outcome run(const Launch& launch);

// Reads a whole file; an unreadable file gives nothing.
std::string read_file(const std::string& path);

// The Windows program under test: `built`, the build's own syscheck.exe, unless the
// environment variable SYSCHECK_TEST_WINDOWS_PROGRAM names another one (the test of the
// other CMake generator points the image and Wine tests at the program it built).
std::string windows_program(const char* built);

// The text a terminal shows for `bytes`: control sequences and carriage returns removed.
std::string terminal_text(const std::string& bytes);

}  // namespace syscheck_test
