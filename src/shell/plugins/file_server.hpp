#pragma once
// The local-file protocol: a loopback HTTP server that lets the web view load local files (the
// media back end plays <video> only from http addresses, not from a custom URI scheme).
//
// - bound to 127.0.0.1 on a free port, served from its own thread;
// - every address carries a random per-run secret (128 bits, hex) as its first path segment; the
//   rest of the path is the percent-decoded local path: http://127.0.0.1:{port}/{secret}/{encoded path};
// - a request without the secret, or with a Host other than "127.0.0.1:{port}", gets 403;
// - a connection must send its request head within a deadline, and a kept-alive one is closed
//   after a while without a next request (sending a body has no deadline: a video element reads
//   at its own pace); at most so many connections are open at once, the others wait in the listen
//   queue, so idle connections cannot take the program's file descriptors;
// - GET and HEAD, one byte range per request (206, or 416 with "Content-Range: bytes */size"),
//   streamed from disk in chunks, media type from the extension, CORS for the page's origin;
// - a directory or a missing file gives 404;
// - a request that announces a body (nothing here takes one) gets 413 and its connection closes;
//   disagreeing Content-Length values give 400.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace vornak::shell {

class FileServer {
 public:
  struct Options {
    std::string allowed_origin = "vornak://localhost";  // the page's origin, for CORS
    // Time for a whole request head, from the connection's opening or from the first byte of a
    // later request on it.
    std::chrono::milliseconds head_timeout{5000};
    // Time a kept-alive connection may stay idle waiting for its next request.
    std::chrono::milliseconds idle_timeout{10000};
    // Connections served at once; beyond it new ones are left in the listen queue until one closes.
    std::size_t max_connections = 64;
  };

  // Binds and starts serving; fails when no socket can be bound or no thread can be made.
  static Result<std::shared_ptr<FileServer>> start(Options options);
  static Result<std::shared_ptr<FileServer>> start() { return start(Options{}); }
  ~FileServer();  // stops serving and joins the thread
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void stop();
  std::uint16_t port() const;
  const std::string& secret() const;
  // "http://127.0.0.1:{port}/{secret}/"
  std::string base_url() const;
  // The address of a local file (the path percent-encoded as the page's convertFileSrc does).
  std::string url_for(const std::filesystem::path& path) const;

  struct Impl;

 private:
  explicit FileServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The media type of a file name's extension (case-insensitive); "application/octet-stream" otherwise.
std::string_view media_type_for(std::string_view file_name);

}  // namespace vornak::shell
