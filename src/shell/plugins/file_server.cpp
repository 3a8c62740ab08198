// The loopback file server. One thread runs an Asio I/O context; every connection is a coroutine
// that reads a request head, answers it and, on a keep-alive connection, waits for the next one.
// File bodies go out in fixed chunks read with pread, so a file is never held in memory and a
// slow client only holds its own connection. Reading a head and waiting idle between requests
// race a timer; the number of open connections is capped, and at the cap the accept loop waits
// for one to close.

#include "shell/plugins/file_server.hpp"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/cancellation_condition.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/logging.hpp"
#include "platform/random.hpp"
#include "platform/regular_file.hpp"
#include "platform/thread.hpp"

namespace vornak::shell {

namespace {

using asio::ip::tcp;
namespace ex = asio::experimental;

constexpr std::size_t max_head = 16 * 1024;             // a request head longer than this is refused
constexpr std::size_t chunk_size = 256 * 1024;          // bytes read from disk and written per step
constexpr std::chrono::milliseconds accept_retry{100};  // pause after a failed accept
constexpr std::string_view log_target = "vornak::shell::file_server";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding of a path; nothing for a malformed escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Compared in constant time for equal lengths.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct Request {
  std::string method;
  std::string target;
  int minor_version = 1;
  std::optional<std::string> host;
  std::optional<std::string> range;
  std::optional<std::uint64_t> content_length;
  bool transfer_encoding = false;
  bool close = false;
  bool keep_alive = false;
};

bool parse_number(std::string_view s, std::uint64_t& out);

std::optional<Request> parse_head(std::string_view head) {
  Request r;
  std::size_t eol = head.find("\r\n");
  if (eol == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, eol);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == sp2) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (version == "HTTP/1.1")
    r.minor_version = 1;
  else if (version == "HTTP/1.0")
    r.minor_version = 0;
  else
    return std::nullopt;
  std::size_t pos = eol + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view header = head.substr(pos, end - pos);
    pos = end + 2;
    if (header.empty()) break;
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = header.substr(0, colon);
    std::string_view value = trim(header.substr(colon + 1));
    if (iequals(name, "host")) {
      if (r.host) return std::nullopt;  // two Host headers
      r.host = std::string(value);
    } else if (iequals(name, "range")) {
      r.range = std::string(value);
    } else if (iequals(name, "content-length")) {
      // Repeated or listed lengths must agree, or where the message ends is ambiguous.
      for (std::size_t start = 0;;) {
        std::size_t comma = value.find(',', start);
        std::uint64_t length = 0;
        if (!parse_number(trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start)), length))
          return std::nullopt;
        if (r.content_length && *r.content_length != length) return std::nullopt;
        r.content_length = length;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (iequals(name, "transfer-encoding")) {
      r.transfer_encoding = true;
    } else if (iequals(name, "connection")) {
      std::string v;
      for (char c : value) v += lower(c);
      if (v.find("close") != std::string::npos) r.close = true;
      if (v.find("keep-alive") != std::string::npos) r.keep_alive = true;
    }
  }
  return r;
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// One byte range of a file of `size` bytes.
struct Range {
  enum class Kind { none, satisfiable, unsatisfiable } kind = Kind::none;
  std::uint64_t first = 0, last = 0;  // inclusive
};

// "bytes=a-b", "bytes=a-", "bytes=-n". A header that is not one well-formed range is ignored (the
// whole file is sent), as HTTP allows.
Range parse_range(std::string_view header, std::uint64_t size) {
  Range r;
  header = trim(header);
  if (header.size() < 6 || !iequals(header.substr(0, 6), "bytes=")) return r;
  std::string_view range = trim(header.substr(6));
  if (range.find(',') != std::string_view::npos) return r;
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return r;
  std::string_view a = trim(range.substr(0, dash)), b = trim(range.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    std::uint64_t n = 0;
    if (!parse_number(b, n)) return r;
    if (n == 0 || size == 0) {
      r.kind = Range::Kind::unsatisfiable;
      return r;
    }
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    if (!parse_number(a, first)) return r;
    if (b.empty()) {
      last = size == 0 ? 0 : size - 1;
    } else {
      if (!parse_number(b, last) || last < first) return r;
      if (size > 0 && last >= size) last = size - 1;
    }
    if (first >= size) {
      r.kind = Range::Kind::unsatisfiable;
      return r;
    }
  }
  r.kind = Range::Kind::satisfiable;
  r.first = first;
  r.last = last;
  return r;
}

std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 204: return "HTTP/1.1 204 No Content\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 413: return "HTTP/1.1 413 Content Too Large\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    case 431: return "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

}  // namespace

std::string_view media_type_for(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext;
  for (char c : file_name.substr(dot + 1)) ext += lower(c);
  static const std::pair<std::string_view, std::string_view> types[] = {
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mkv", "video/x-matroska"},
      {"mov", "video/quicktime"},
      {"avi", "video/x-msvideo"},
      {"flv", "video/x-flv"},
      {"wmv", "video/x-ms-wmv"},
      {"ogv", "video/ogg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"},
      {"html", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
  };
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

struct FileServer::Impl {
  Options options;
  std::string secret;
  std::uint16_t port = 0;
  std::string host;  // "127.0.0.1:{port}"
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  Thread thread;
  bool stopped = false;
  std::size_t open_connections = 0;
  asio::steady_timer slot_free{io};  // cancelled when a connection closes

  asio::awaitable<void> accept_loop() {
    asio::steady_timer pause(io);
    bool failing = false;
    for (;;) {
      // At the cap, new connections stay in the listen queue, where they hold none of our descriptors.
      while (open_connections >= options.max_connections) {
        std::error_code ec;
        slot_free.expires_at(asio::steady_timer::time_point::max());
        co_await slot_free.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!acceptor.is_open()) co_return;
      }
      std::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        // Mostly out of descriptors: the pending connection stays pending, so retrying at once
        // would only spin. Said once per spell, not per attempt.
        if (!failing)
          log::warn(log_target, "cannot accept connections (" + ec.message() + "); trying again every " +
                                    std::to_string(accept_retry.count()) + " ms");
        failing = true;
        pause.expires_after(accept_retry);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      if (failing) log::info(log_target, "accepting connections again");
      failing = false;
      ++open_connections;
      asio::co_spawn(io, serve(std::move(socket)), [this](std::exception_ptr) {
        --open_connections;
        slot_free.cancel();
      });
    }
  }

  // Reads up to the end of a request head; timed_out when `limit` passes first.
  static asio::awaitable<std::pair<std::error_code, std::size_t>> read_head(tcp::socket& socket, std::string& buffer,
                                                                            asio::steady_timer& timer,
                                                                            std::chrono::milliseconds limit) {
    timer.expires_after(limit);
    auto [order, read_ec, n, timer_ec] =
        co_await ex::make_parallel_group(
            asio::async_read_until(socket, asio::dynamic_buffer(buffer, max_head), "\r\n\r\n", ex::deferred),
            timer.async_wait(ex::deferred))
            .async_wait(ex::wait_for_one(), asio::use_awaitable);
    if (order[0] == 1) co_return std::pair<std::error_code, std::size_t>{asio::error::timed_out, 0};
    co_return std::pair<std::error_code, std::size_t>{read_ec, n};
  }

  // Waits until the peer sends something (or closes); false when `limit` passes first.
  static asio::awaitable<bool> wait_readable(tcp::socket& socket, asio::steady_timer& timer,
                                             std::chrono::milliseconds limit) {
    timer.expires_after(limit);
    auto [order, wait_ec, timer_ec] =
        co_await ex::make_parallel_group(socket.async_wait(tcp::socket::wait_read, ex::deferred),
                                         timer.async_wait(ex::deferred))
            .async_wait(ex::wait_for_one(), asio::use_awaitable);
    co_return order[0] == 0 && !wait_ec;
  }

  std::string common_headers(bool keep_alive) const {
    std::string h = "Access-Control-Allow-Origin: " + options.allowed_origin + "\r\n";
    h += "Access-Control-Expose-Headers: Accept-Ranges, Content-Length, Content-Range\r\n";
    h += "Cache-Control: no-store\r\n";
    h += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return h;
  }

  // A small answer without a file body.
  std::string simple(int status, std::string_view text, bool keep_alive, std::string_view extra = {}) const {
    std::string body = std::string(text) + "\n";
    std::string out = status_line(status) + common_headers(keep_alive);
    out += extra;
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    std::string buffer;
    std::vector<char> chunk;
    std::error_code ec;
    asio::steady_timer timer(io);
    for (bool first = true;; first = false) {
      // Between requests, a kept-alive connection may stay idle for a while, not for ever; the
      // head then has its own deadline (no deadline for sending a body).
      if (!first && buffer.empty() && !co_await wait_readable(socket, timer, options.idle_timeout)) co_return;
      std::size_t n = 0;
      std::tie(ec, n) = co_await read_head(socket, buffer, timer, options.head_timeout);
      if (ec) {
        if (ec == asio::error::not_found) {
          std::string answer = simple(431, "request head too large", false);
          co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        }
        co_return;
      }
      std::string head = buffer.substr(0, n);
      buffer.erase(0, n);
      auto request = parse_head(head);
      if (!request) {
        std::string answer = simple(400, "bad request", false);
        co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      // Nothing here takes a body. Rather than read one only to drop it (and decode chunks to find
      // its end), a request that announces one is refused and the connection closed: none of its
      // bytes can then be taken for a request.
      if (request->transfer_encoding || request->content_length.value_or(0) > 0) {
        std::string answer = simple(413, "a request body is not accepted", false);
        co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        socket.shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
      const bool keep_alive = !request->close && (request->minor_version == 1 || request->keep_alive);
      bool ok = co_await answer(socket, *request, keep_alive, chunk);
      if (!ok || !keep_alive) {
        socket.shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
    }
  }

  // Answers one request; false when the connection broke or is to be closed.
  asio::awaitable<bool> answer(tcp::socket& socket, const Request& request, bool keep_alive, std::vector<char>& chunk) {
    const bool head_only = request.method == "HEAD";
    auto send = [&](std::string text) -> asio::awaitable<bool> {
      // An answer to HEAD carries the headers a GET would get, never the body (a refusal's text
      // included), or a kept connection would read that body as the next answer.
      if (head_only) text.erase(text.find("\r\n\r\n") + 4);
      std::error_code ec;
      co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
      co_return !ec;
    };
    Checked checked = check(request, keep_alive);
    if (checked.answer) {
      bool sent = co_await send(std::move(*checked.answer));
      co_return sent && !checked.close;
    }
    const std::string& path = checked.path;

    // A FIFO, a device or a folder is not found, without waiting for a writer.
    file_io::OpenFault fault = file_io::OpenFault::failed;
    auto file = file_io::open_regular_file(path, &fault);
    if (!file) {
      if (fault == file_io::OpenFault::denied) co_return co_await send(simple(403, "forbidden", keep_alive));
      co_return co_await send(simple(404, "not found", keep_alive));
    }
    const auto size = static_cast<std::uint64_t>(file->size);
    Range range;
    if (request.range) range = parse_range(*request.range, size);
    if (range.kind == Range::Kind::unsatisfiable) {
      co_return co_await send(
          simple(416, "range not satisfiable", keep_alive, "Content-Range: bytes */" + std::to_string(size) + "\r\n"));
    }
    std::uint64_t first = 0, length = size;
    if (range.kind == Range::Kind::satisfiable) {
      first = range.first;
      length = range.last - range.first + 1;
    }
    if (!co_await send(file_head(range, size, length, path, keep_alive))) co_return false;
    if (head_only) co_return true;
    co_return co_await send_body(socket, file->fd, first, length, path, chunk);
  }

  // What the checks of a request decided: an answer to send instead of a file (and whether the
  // connection closes after it), or the local path to serve.
  struct Checked {
    std::optional<std::string> answer;
    bool close = false;
    std::string path;
  };

  // The checks before any file is looked at: the Host, the secret, the method and the path.
  Checked check(const Request& request, bool keep_alive) const {
    // The Host must be this server's own address: a page elsewhere that resolves some name to the
    // loopback address (DNS rebinding) gets nothing. A client without the secret gets one answer
    // per connection: it cannot keep one open.
    if (!request.host || *request.host != host) return {simple(403, "forbidden", false), true, {}};
    std::string_view target = request.target;
    const std::string prefix = "/" + secret + "/";
    if (target.size() < prefix.size() || !same_secret(target.substr(0, prefix.size()), prefix))
      return {simple(403, "forbidden", false), true, {}};
    if (request.method == "OPTIONS") {
      return {status_line(204) + common_headers(keep_alive) +
                  "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"
                  "Access-Control-Allow-Headers: Range\r\nContent-Length: 0\r\n\r\n",
              false,
              {}};
    }
    if (request.method != "GET" && request.method != "HEAD")
      return {simple(405, "method not allowed", keep_alive, "Allow: GET, HEAD, OPTIONS\r\n"), false, {}};

    std::string_view encoded = target.substr(prefix.size());
    if (std::size_t q = encoded.find_first_of("?#"); q != std::string_view::npos) encoded = encoded.substr(0, q);
    auto path = percent_decode(encoded);
    if (!path || path->empty() || path->front() != '/') return {simple(404, "not found", keep_alive), false, {}};
    return {std::nullopt, false, std::move(*path)};
  }

  // The head of a file's answer: 206 with its Content-Range for a satisfiable range, 200 otherwise.
  std::string file_head(const Range& range, std::uint64_t size, std::uint64_t length, const std::string& path,
                        bool keep_alive) const {
    std::string out;
    if (range.kind == Range::Kind::satisfiable) {
      out = status_line(206);
      out += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
             std::to_string(size) + "\r\n";
    } else {
      out = status_line(200);
    }
    out += common_headers(keep_alive);
    out += "Accept-Ranges: bytes\r\n";
    out += "Content-Type: " + std::string(media_type_for(path)) + "\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return out;
  }

  // Sends `length` bytes of the file from `first`, a chunk at a time; false when the connection
  // broke or the file could not give them.
  static asio::awaitable<bool> send_body(tcp::socket& socket, const UniqueFd& fd, std::uint64_t first,
                                         std::uint64_t length, const std::string& path, std::vector<char>& chunk) {
    chunk.resize(chunk_size);
    std::uint64_t offset = first;
    std::uint64_t left = length;
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      auto got = file_io::read_at(fd, chunk.data(), want, offset);
      if (!got || *got == 0) {
        // The file shrank or cannot be read: the promised length cannot be kept, so end the connection.
        log::warn(log_target, "reading " + path + " failed while serving it");
        co_return false;
      }
      std::error_code ec;
      co_await asio::async_write(socket, asio::buffer(chunk.data(), *got),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      offset += *got;
      left -= *got;
    }
    co_return true;
  }
};

Result<std::shared_ptr<FileServer>> FileServer::start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  auto secret = random_hex(16);
  if (!secret) return fail("no random bytes for the local-file server's secret");
  impl->secret = std::move(secret).value();
  std::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("the local-file server cannot listen on 127.0.0.1: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  impl->host = "127.0.0.1:" + std::to_string(impl->port);
  Impl* raw = impl.get();
  asio::co_spawn(raw->io, raw->accept_loop(), asio::detached);
  auto thread = Thread::start("vornak-files", [raw] { raw->io.run(); });
  if (!thread) return fail("unable to create the local-file server's thread: " + thread.error());
  raw->thread = std::move(*thread);
  return std::shared_ptr<FileServer>(new FileServer(std::move(impl)));
}

FileServer::FileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileServer::~FileServer() { stop(); }

void FileServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [impl = impl_.get()] {
    std::error_code ec;
    impl->acceptor.close(ec);
    impl->io.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FileServer::port() const { return impl_->port; }
const std::string& FileServer::secret() const { return impl_->secret; }
std::string FileServer::base_url() const { return "http://" + impl_->host + "/" + impl_->secret + "/"; }

std::string FileServer::url_for(const std::filesystem::path& path) const {
  // As encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte is escaped.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = base_url();
  for (unsigned char c : path.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace vornak::shell
