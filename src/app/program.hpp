#pragma once
// The program's entry and its start-up: where log lines go (standard output, plus the log file
// when the hidden switch is on), the shell's plugins and hooks, the application context built on
// a thread of its own with an 8 MiB stack, and the shell's event loop on the main thread.

#include <string>

#include "common/result.hpp"

namespace vornak::program {

// The context-building thread's stack and name.
inline constexpr std::size_t context_thread_stack = 8388608;
inline constexpr const char* context_thread_name = "vornak-context";

// The process's entry: runs main(); a failure report gives exit code 101. The arguments are not used.
int program_entry(int argc, char** argv);

// The start-up sequence. On the normal road it does not return: the event loop's end ends the
// process with 0. A returned error is the failure report (program_entry writes it and gives 101).
Result<void> main();

}  // namespace vornak::program
