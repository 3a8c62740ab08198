#pragma once
// Reading a file that someone else named (the page's file access, the loopback file server): only
// a regular file is read, and nothing that is opened can make the reader wait.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/unique_fd.hpp"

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

// A regular file opened for reading, and its size when it was opened.
struct RegularFile {
  UniqueFd fd;
  std::uintmax_t size = 0;
};

// Where open_regular_file failed.
enum class OpenFault {
  not_opened,  // looking the path up or opening it failed: a missing file, say
  denied,      // the same, because access was refused (a file or a folder that may not be read)
  refused,     // what was found is not a regular file ("not a regular file", or a folder)
  failed,      // looking at what was opened failed
};

// Opens the regular file at `path` for reading, as read_regular_file does: a FIFO, a device, a
// socket or a folder is refused without waiting. `failure`, when given, tells where it failed. The
// errors are the texts read_regular_file gives.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, OpenFault* failure = nullptr);

// Reads up to `size` bytes at `offset` of an open file into `buffer`, retrying after
// interruptions; 0 at the end of the file. Errors are the system's texts.
Result<std::size_t> read_at(const UniqueFd& fd, char* buffer, std::size_t size, std::uint64_t offset);

}  // namespace vornak::file_io
