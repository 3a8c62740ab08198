#pragma once
// The page's files, compiled into the program, and the default window icon.
//
// The build runs the page build, compresses every file of its output folder as one Brotli stream
// (22-bit window) and compiles the result into a constant table keyed by the file's path from the
// page root with a leading "/" ("/index.html", "/assets/main-1a2b3c4d.js"). Nothing here touches
// the disk at run time and nothing here knows GTK: the shell's URI scheme handler calls
// serve_request and hands the answer to the web view.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::shell::assets {

// One entry of the table as stored: the key and its compressed bytes.
struct EmbeddedFile {
  std::string_view key;                      // "/index.html"
  std::span<const std::uint8_t> compressed;  // one Brotli stream
  std::size_t size = 0;                      // the decompressed size
};

// Every entry, sorted by key.
std::span<const EmbeddedFile> files();

// The decompressed bytes of the entry `key` (a new copy for every call), or absent when the table
// has no such key or its stream does not decompress.
std::optional<std::string> read_file(std::string_view key);

// The answer to one request of the page under the program's own address.
struct ServedFile {
  bool found = false;      // false only when not even "/index.html" could be read
  std::string key;         // the table entry that answered ("/index.html")
  std::string body;        // its decompressed bytes
  std::string media_type;  // "text/html", "text/javascript", "text/css", "image/svg+xml", ...
};

// Answers a request path (the path part of "vornak://localhost/<path>", with or without its
// leading "/"):
//   1. remove one trailing "/", then decode percent-escapes;
//   2. an empty path asks for "index.html", otherwise one leading "/" is dropped;
//   3. look up "/" + path; when absent try path + ".html", path + "/index.html", then
//      "index.html", writing a debug line (target "vornak") for each fallback taken.
// The media type follows the answering entry's extension. No policy header is added.
ServedFile serve_request(std::string_view request_path);

// The media type for a key, by its extension ("application/octet-stream" when unknown).
std::string_view media_type_for(std::string_view key);

// A content-security hash: kind "script" and the text "'sha256-<Base64 of SHA-256>'".
struct CspHash {
  std::string_view kind;
  std::string_view value;
};

// One hash per script file of the table, in key order.
std::span<const CspHash> csp_script_hashes();

// Document key -> hashes of its inline scripts and styles. Empty: the entry document has none.
const std::map<std::string, std::vector<CspHash>>& csp_document_hashes();

// The default window icon: RGBA, 8 bits per channel, rows from the top, every pixel opaque.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

WindowIcon window_icon();

}  // namespace vornak::shell::assets
