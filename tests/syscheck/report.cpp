/*
 * Checks a captured failure report of the console probe against the constants of report.h.
 * expect_report compares the hint form as one exact string. For a backtrace it checks the opening,
 * cuts the rest into lines with split_lines, and drops the "stack backtrace:" heading and, in the
 * short form, the closing note. parse_entries then turns those lines into numbered Entry records,
 * which the last checks find by name to test their order and the main routine's source location.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace syscheck_test {
namespace {

// One numbered entry of a backtrace.
struct Entry {
    std::string number;   // as written, without the padding
    std::string address;  // "0x…" in the full form, empty in the short form
    std::string name;
    std::string location;  // from the indented "at" line below, if there is one
};

// A location line must start with exactly this indentation; any other line is parsed as a frame
// entry and must fit that form.
constexpr std::string_view location_prefix = "             at ";

// Splits at line feeds without keeping them, and a final line feed gives no empty last line:
// "a\n\nb\n" yields "a", "", "b", and empty text yields no lines at all.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// True only for "0x" followed by exactly 16 hex digits of either case, 18 characters in all.
bool is_hex_address(std::string_view text) {
    if (text.size() != 18 || text.substr(0, 2) != "0x") return false;
    for (char c : text.substr(2))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Parses the lines of a backtrace between its heading and its end; an unexpected line is a
// test failure.
std::vector<Entry> parse_entries(const std::vector<std::string>& lines, bool full) {
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        if (line.rfind(location_prefix, 0) == 0) {
            EXPECT_FALSE(entries.empty()) << "location before any frame: " << line;
            if (!entries.empty()) entries.back().location = line.substr(location_prefix.size());
            continue;
        }
        // "   N: name" or "   N: 0x0123456789abcdef - name", the number right-aligned in 4.
        const std::size_t colon = line.find(": ");
        // With the number right-aligned in 4 columns the colon sits at index 4, so "  12: x" gives
        // the number "12"; a line that fails this is reported and skipped.
        EXPECT_EQ(colon, 4u) << "not a frame entry: " << line;
        if (colon != 4) continue;
        Entry entry;
        std::size_t start = line.find_first_not_of(' ');
        entry.number = line.substr(start, colon - start);
        std::string rest = line.substr(colon + 2);
        if (full) {
            EXPECT_TRUE(is_hex_address(rest.substr(0, 18)) && rest.compare(18, 3, " - ") == 0)
                << "full entry without its address: " << line;
            entry.address = rest.substr(0, 18);
            // The name starts after the 18-character address and " - ", at index 21; a line with
            // nothing after them leaves the name empty, which the next check reports.
            rest = rest.size() > 21 ? rest.substr(21) : std::string();
        }
        entry.name = rest;
        EXPECT_FALSE(entry.name.empty()) << line;
        entries.push_back(entry);
    }
    // Checked after all lines, so a bad line that was skipped also shows up as a gap in the
    // numbering.
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].number, std::to_string(i)) << "frames are numbered from 0";
    return entries;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const char* to_string(Ending ending) {
    switch (ending) {
    case Ending::hint:
        return "hint";
    case Ending::short_backtrace:
        return "short backtrace";
    case Ending::full_backtrace:
        return "full backtrace";
    case Ending::none:
        return "none";
    }
    return "?";
}

void expect_report(const std::string& report, Ending ending) {
    const std::string opening = std::string(header_line) + std::string(message_line);
    // Checked for every ending, even none, where the report may be empty.
    EXPECT_EQ(report.find('\r'), std::string::npos) << "lines end with a line feed only";

    switch (ending) {
    case Ending::none:
        return;
    case Ending::hint:
        EXPECT_EQ(report, opening + std::string(hint_line));
        return;
    case Ending::short_backtrace:
    case Ending::full_backtrace:
        break;
    }

    ASSERT_TRUE(starts_with(report, opening)) << report;
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    EXPECT_EQ(report.find(hint_line), std::string::npos) << "the backtrace replaces the hint";
    std::vector<std::string> lines = split_lines(std::string_view(report).substr(opening.size()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "stack backtrace:");
    lines.erase(lines.begin());

    const bool full = ending == Ending::full_backtrace;
    // The note without its line feed, because split_lines returns lines without them.
    const std::string note(omitted_note.substr(0, omitted_note.size() - 1));
    if (full) {
        EXPECT_EQ(report.find(note), std::string::npos) << "the full form has no closing note";
    } else {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), note);
        lines.pop_back();
    }

    const std::vector<Entry> entries = parse_entries(lines, full);
    ASSERT_FALSE(entries.empty());
    // Starts at size() to mean not found; if several frames are named syscheck::probe(), the last
    // one wins.
    std::size_t probe = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == "syscheck::probe()") probe = i;
    ASSERT_LT(probe, entries.size()) << "no frame of the main routine:\n" << report;
    // The same place as in header_line, and the source line that linux_test checks separately.
    EXPECT_EQ(entries[probe].location, "src/syscheck.cpp:454:5");

    if (!full) {
        // From the failure point to the main routine, nothing else.
        EXPECT_TRUE(starts_with(entries.front().name, "syscheck::fail(")) << report;
        // With probe last and only two entries, the list is exactly the failure point followed by
        // the main routine.
        EXPECT_EQ(probe, entries.size() - 1) << report;
        EXPECT_EQ(entries.size(), 2u) << report;
        return;
    }

    // Every frame: the failure handler's above the failure point, the start routine and the
    // system's start-up code below the main routine.
    std::size_t handler = entries.size(), failure = entries.size(), start = entries.size();
    // A later match overwrites an earlier one, and a name never found keeps size(), which fails
    // the ordering checks below. main must sit directly below the probe, with at least one
    // start-up frame after it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (starts_with(entries[i].name, "syscheck::report_failure(")) handler = i;
        if (starts_with(entries[i].name, "syscheck::fail(")) failure = i;
        if (entries[i].name == "main") start = i;
    }
    EXPECT_LT(handler, failure) << report;
    EXPECT_LT(failure, probe) << report;
    EXPECT_EQ(start, probe + 1) << report;
    EXPECT_LT(start + 1, entries.size()) << "no start-up frames below main:\n" << report;
}

}  // namespace syscheck_test
