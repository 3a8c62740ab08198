#pragma once
// Reading a whole file that someone else named (the page's file access): only a regular file is
// read, and nothing that is opened can make the reader wait.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vornak::file_io {

// The reason given for a FIFO, a device, a socket or anything else that is not a regular file.
inline constexpr std::string_view not_regular_file_text = "not a regular file";
// The reason given for a file whose contents cannot be held in memory.
inline constexpr std::string_view too_large_text = "file too large to read";

// The whole contents of the regular file at `path` (a symbolic link is followed).
//
// The path is looked at before it is opened, and what was opened is looked at again, so that a
// FIFO without a writer, a device or a socket is refused ("not a regular file") instead of holding
// the caller in open() or read() for as long as nobody writes; the file is opened without waiting
// (O_NONBLOCK), and a folder gives "Is a directory (os error 21)". A file larger than this
// machine's memory, or one whose contents cannot be allocated, is refused ("file too large to
// read") instead of ending the program with std::bad_alloc. Other errors are the system's texts.
// `open_failed`, when given, tells whether the failure came from looking the path up or opening it
// (a missing file, a folder that may not be entered, a file that may not be read) rather than from
// what was found or from reading it.
Result<std::string> read_regular_file(const std::filesystem::path& path, bool* open_failed = nullptr);

}  // namespace vornak::file_io
