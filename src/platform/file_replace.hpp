#pragma once
// Whole-file reading and replacing for small files that must never be seen half-written.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vornak::file_io {

// The whole file as bytes. Errors are the system's texts ("Is a directory (os error 21)").
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`.
//
// Normally in one step: the bytes go to a new file in the same folder, which is flushed to disk,
// renamed over the file, and the folder is flushed. A reader sees either the old or the new
// contents, never a shortened file, and on any failure the old file stays exactly as it was.
//
// Where a new file would not be the same file, the existing file is written in place instead, so
// that it keeps its owner, mode, group and inode: when it belongs to another user, has more than
// one hard link, has a group that a new file could not be given, or when the folder takes no new
// file (or the rename is refused) while the file itself may be written. In place, the new length
// is reserved first, so that a full disk or a file-size limit refuses the write before the old
// contents are touched; the bytes then overwrite the file from its start, the rest is cut off and
// the file is flushed.
//
// An existing file keeps its permission bits, and a file that may not be written (a read-only
// one, or a folder) is refused even where the folder would allow replacing it. Where the path is
// a symbolic link (or a chain of them), the file it finally points to is written, and created
// when it is missing; the link stays.
//
// Temporary files are named ".{name}.{pid}.{n}.tmp" and locked while they are written. Those that
// a writer left behind when it was killed (its process is gone and the file is not locked) are
// removed by the next call for the same file.
//
// Errors are the system's texts ("File too large (os error 27)"). A file-size limit reports
// "File too large" only where the process ignores the signal of that limit (ignore_write_signals
// in platform/signals.hpp, which every program that saves settings calls at start).
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vornak::file_io
