#pragma once
// Whole-file reading and replacing for small files that must never be seen half-written.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vornak::file_io {

// The whole file as bytes. Errors are the system's texts ("Is a directory (os error 21)").
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's contents with `bytes` in one step: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the file. A reader sees either the old
// or the new contents, never a shortened file, and on any failure the old file stays exactly as
// it was. An existing file keeps its permission bits, and a file that may not be written (a
// read-only one, or a folder) is refused even where the folder would allow replacing it. Where the
// path is a symbolic link, the file it points to is replaced. Errors are the system's texts.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vornak::file_io
