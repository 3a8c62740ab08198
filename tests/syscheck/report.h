// What the console probe writes to standard error, and checks of a captured report.
#pragma once

#include <string>
#include <string_view>

namespace syscheck_test {

inline constexpr std::string_view header_line = "thread 'main' failed at src/syscheck.cpp:454:5:\n";
inline constexpr std::string_view message_line = "If you see this message, system is working.\n";
inline constexpr std::string_view hint_line =
    "note: run with `VORNAK_BACKTRACE=1` environment variable to display a backtrace\n";
inline constexpr std::string_view omitted_note =
    "note: Some details are omitted, run with `VORNAK_BACKTRACE=full` for a verbose backtrace.\n";

// How the report ends, after the failure header and the message line.
enum class Ending {
    hint,             // the hint line
    short_backtrace,  // failure point to main routine, then the note on omitted details
    full_backtrace,   // every frame, no note
    none,             // nothing can be captured (standard error closed or going nowhere)
};

const char* to_string(Ending ending);

// Checks `report` (gtest expectations) against the report that ends with `ending`.
void expect_report(const std::string& report, Ending ending);

}  // namespace syscheck_test
