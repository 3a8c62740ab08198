// The loopback file server, spoken to over real sockets by a small HTTP client.

#include "shell/plugins/file_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace vornak::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A connected socket to the server; closes on destruction.
class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A read that hangs for a minute fails instead of holding up the test.
    timeval limit{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // kept unless discarded
    std::uint64_t body_length = 0;               // bytes received
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  // Reads one response. The body length comes from Content-Length (none for HEAD). With
  // `discard`, body bytes are counted but not kept.
  std::optional<Response> receive(bool head_request = false, bool discard = false) {
    Response r;
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::size_t eol = head.find("\r\n");
    std::string status_line = head.substr(0, eol);
    r.status = std::stoi(status_line.substr(9, 3));
    std::size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[name] = value;
    }
    std::uint64_t length =
        head_request ? 0 : std::stoull(r.header("content-length").empty() ? "0" : r.header("content-length"));
    while (r.body_length < length) {
      if (pending_.empty() && !fill()) return std::nullopt;
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(pending_.size(), length - r.body_length));
      if (!discard) r.body.append(pending_, 0, take);
      pending_.erase(0, take);
      r.body_length += take;
    }
    return r;
  }

  // Reads some bytes without interpreting them (for a client that stalls after the head).
  bool read_some() { return fill(); }

  // Whether the server closed the connection (after everything sent was read).
  bool closed_by_server() {
    if (!pending_.empty()) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

  // Whether something arrives (an answer, or the end) within `wait`, without taking it.
  bool readable_within(std::chrono::milliseconds wait) {
    if (!pending_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }

  // Whether the server closes the connection within `wait`, with nothing more sent before.
  bool closed_within(std::chrono::milliseconds wait) {
    if (!pending_.empty() || !readable_within(wait)) return false;
    char c;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool fill() {
    char buf[64 * 1024];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

void write_big_file(const fs::path& path, int mib) {
  std::ofstream out(path, std::ios::binary);
  std::string block = random_bytes(1 << 20, 3);
  for (int i = 0; i < mib; ++i) out << block;
}

// "/{secret}/{encoded path}" of a URL of the server.
std::string target_of(const std::string& url) { return url.substr(url.find('/', std::string("http://").size())); }

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// Counts the open file descriptors of this process, with one directory descriptor opened at the
// start, so that counting goes on when no descriptor is left.
class DescriptorCount {
 public:
  DescriptorCount() : dir_(::opendir("/proc/self/fd")) {}
  ~DescriptorCount() {
    if (dir_) ::closedir(dir_);
  }
  DescriptorCount(const DescriptorCount&) = delete;
  DescriptorCount& operator=(const DescriptorCount&) = delete;
  int operator()() {
    if (!dir_) return -1;
    ::rewinddir(dir_);
    int n = 0;
    while (dirent* entry = ::readdir(dir_))
      if (entry->d_name[0] != '.') ++n;
    return n;
  }

 private:
  DIR* dir_;
};

void set_descriptor_limit(rlim_t soft) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = soft;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Runs `body` in a forked child process, which may then lower its own descriptor limit without
// touching the test process, and speaks with it a line at a time over a socket pair. The child
// says its verdict as its last line ("ok", or what went wrong).
class Forked {
 public:
  explicit Forked(const std::function<void(Forked&)>& body) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      fd_ = fds[1];
      try {
        body(*this);
      } catch (const std::exception& e) {
        say(std::string("failed: ") + e.what());
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Forked() {
    ::close(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;

  void say(const std::string& line) {
    std::string text = line + "\n";
    std::string_view left = text;
    while (!left.empty()) {
      ssize_t n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The other side's next line; nothing when it ended or said nothing for two minutes.
  std::optional<std::string> hear() {
    std::size_t eol;
    while ((eol = heard_.find('\n')) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      heard_.append(buf, static_cast<std::size_t>(n));
    }
    std::string line = heard_.substr(0, eol);
    heard_.erase(0, eol + 1);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string heard_;
};

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restart(FileServer::Options{});
    content = random_bytes(100000, 7);
    clip = dir / "clip.mp4";
    testing::write_file(clip, content);
  }

  void restart(const FileServer::Options& options) {
    server.reset();
    auto s = FileServer::start(options);
    ASSERT_TRUE(s.ok()) << s.error();
    server = std::move(s).value();
    host = "127.0.0.1:" + std::to_string(server->port());
  }

  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n\r\n";
  }

  Connection::Response exchange(const std::string& request, bool head = false) {
    Connection c(server->port());
    EXPECT_TRUE(c.connected());
    c.send(request);
    auto r = c.receive(head);
    EXPECT_TRUE(r.has_value());
    return r.value_or(Connection::Response{});
  }

  testing::TempDir dir;
  std::shared_ptr<FileServer> server;
  std::string host;
  std::string content;
  fs::path clip;
};

TEST_F(FileServerTest, ServesTheWholeFileWithItsTypeAndTheCorsHeader) {
  EXPECT_EQ(server->base_url(), "http://" + host + "/" + server->secret() + "/");
  EXPECT_GE(server->secret().size(), 32u);  // 128 bits as hex
  auto r = exchange(get(target_of(server->url_for(clip))));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, content);
  EXPECT_EQ(r.header("content-type"), "video/mp4");
  EXPECT_EQ(r.header("content-length"), "100000");
  EXPECT_EQ(r.header("accept-ranges"), "bytes");
  EXPECT_EQ(r.header("access-control-allow-origin"), "vornak://localhost");
}

TEST_F(FileServerTest, AnswersSatisfiableRangesWithTheirBytes) {
  const std::uint64_t size = content.size();
  struct Case {
    std::string range;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-99", 0, 99},                 // first bytes
      {"bytes=40000-40999", 40000, 40999},   // middle
      {"bytes=99900-99999", 99900, 99999},   // last bytes
      {"bytes=99990-200000", 99990, 99999},  // end past the file is cut to it
      {"bytes=50000-", 50000, size - 1},     // open-ended
      {"bytes=-300", size - 300, size - 1},  // suffix
      {"bytes=-500000", 0, size - 1},        // suffix longer than the file
      {"bytes=0-0", 0, 0},                   // one byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = exchange(get(target_of(server->url_for(clip)), "Range: " + c.range + "\r\n"));
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.header("content-range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + std::to_string(size));
    EXPECT_EQ(r.header("content-length"), std::to_string(c.last - c.first + 1));
    EXPECT_EQ(r.body, content.substr(c.first, c.last - c.first + 1));
  }
}

TEST_F(FileServerTest, RefusesUnsatisfiableRangesAndIgnoresMalformedOnes) {
  for (std::string range : {"bytes=100000-", "bytes=200000-200010", "bytes=-0"}) {
    SCOPED_TRACE(range);
    auto r = exchange(get(target_of(server->url_for(clip)), "Range: " + range + "\r\n"));
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.header("content-range"), "bytes */100000");
  }
  // Not one well-formed range: the whole file, as HTTP allows.
  for (std::string range : {"bytes=10-5", "items=0-5", "bytes=a-b", "bytes=0-1,5-6"}) {
    SCOPED_TRACE(range);
    auto r = exchange(get(target_of(server->url_for(clip)), "Range: " + range + "\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), content.size());
  }
}

TEST_F(FileServerTest, HeadGivesTheHeadersWithoutABody) {
  Connection c(server->port());
  c.send(get(target_of(server->url_for(clip)), "", "HEAD"));
  auto r = c.receive(/*head_request=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("content-length"), "100000");
  EXPECT_EQ(r->header("content-type"), "video/mp4");
  EXPECT_TRUE(c.closed_by_server());  // nothing followed the head

  Connection ranged(server->port());
  ranged.send(get(target_of(server->url_for(clip)), "Range: bytes=10-19\r\n", "HEAD"));
  auto rr = ranged.receive(true);
  ASSERT_TRUE(rr);
  EXPECT_EQ(rr->status, 206);
  EXPECT_EQ(rr->header("content-range"), "bytes 10-19/100000");
  EXPECT_TRUE(ranged.closed_by_server());

  // Nor does a refusal: on a kept connection, the next answer follows the head directly.
  Connection kept(server->port());
  const std::string missing = target_of(server->url_for(dir / "missing.mp4"));
  kept.send("HEAD " + missing + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  auto refused = kept.receive(true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  kept.send(get(target_of(server->url_for(clip))));
  auto next = kept.receive();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, content);
}

TEST_F(FileServerTest, RefusesRequestsWithoutTheSecretOrWithAnotherHost) {
  const std::string good = target_of(server->url_for(clip));
  std::string wrong_secret = good;
  wrong_secret[1] = wrong_secret[1] == 'a' ? 'b' : 'a';
  std::string encoded = good.substr(server->secret().size() + 2);
  struct Case {
    std::string name, request;
  } cases[] = {
      {"no secret", get("/" + encoded)},
      {"wrong secret", get(wrong_secret)},
      {"secret without the slash", get("/" + server->secret())},
      {"host by name", "GET " + good + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server->port()) +
                           "\r\nConnection: close\r\n\r\n"},
      {"other port", "GET " + good + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n"},
      {"no host", "GET " + good + " HTTP/1.1\r\nConnection: close\r\n\r\n"},
      {"rebinding name", "GET " + good + " HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = exchange(c.request);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body.find(content.substr(0, 16)), std::string::npos);
  }
  // A client without the secret gets one answer per connection, however it asks to keep it.
  Connection kept(server->port());
  kept.send("GET " + wrong_secret + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n");
  auto r = kept.receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(kept.closed_within(5s));
}

TEST_F(FileServerTest, DirectoriesAndMissingFilesAreNotFound) {
  fs::create_directories(dir / "folder");
  for (const fs::path& p : {dir / "folder", dir.path(), dir / "missing.mp4", dir / "folder" / "x" / "y.webm"}) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(exchange(get(target_of(server->url_for(p)))).status, 404);
  }
  // Not an absolute path once decoded, and a broken escape.
  EXPECT_EQ(exchange(get("/" + server->secret() + "/relative.mp4")).status, 404);
  EXPECT_EQ(exchange(get("/" + server->secret() + "/%2Ftmp%2")).status, 404);
}

// A FIFO without a writer would hold an open() or a read() for as long as nobody writes, and the
// server answers every connection from one thread: it is refused at once, and the server goes on.
TEST_F(FileServerTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const fs::path fifo = dir / "pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Connection c(server->port());
  ASSERT_TRUE(c.connected());
  c.send("GET " + target_of(server->url_for(fifo)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  ASSERT_TRUE(c.readable_within(60s)) << "the server waits on the FIFO";
  auto refused = c.receive();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->status == 404 || refused->status == 403) << refused->status;
  auto next = exchange(get(target_of(server->url_for(clip))));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, content);
}

TEST_F(FileServerTest, ServesPathsWithSpacesHashPercentQuestionMarkAndNonAscii) {
  fs::path odd = dir / "a b" / "#%?é 日本.webm";
  fs::create_directories(odd.parent_path());
  testing::write_file(odd, "webm bytes");
  std::string url = server->url_for(odd);
  // The address is built as the page builds it (encodeURIComponent of the whole path).
  EXPECT_NE(url.find("%2Fa%20b%2F%23%25%3F%C3%A9%20%E6%97%A5%E6%9C%AC.webm"), std::string::npos);
  auto r = exchange(get(target_of(url)));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "webm bytes");
  EXPECT_EQ(r.header("content-type"), "video/webm");
  // The same file with "/" left unescaped, as other clients may send it.
  auto plain = exchange(
      get("/" + server->secret() + "/" + (dir.path() / "a%20b/%23%25%3F%C3%A9%20%E6%97%A5%E6%9C%AC.webm").string()));
  EXPECT_EQ(plain.status, 200);
}

TEST_F(FileServerTest, KeepsTheConnectionForTheNextRequest) {
  Connection c(server->port());
  const std::string t = target_of(server->url_for(clip));
  c.send("GET " + t + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-9\r\n\r\n");
  auto first = c.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 206);
  c.send("GET " + t + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=10-19\r\n\r\n");
  auto second = c.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, content.substr(10, 10));
}

TEST_F(FileServerTest, AStalledClientDoesNotHoldUpAnother) {
  fs::path big = dir / "big.mkv";
  write_big_file(big, 32);
  // The first client asks for 32 MiB and then reads only a little: the server's writes to it stall.
  Connection slow(server->port());
  slow.send(get(target_of(server->url_for(big))));
  ASSERT_TRUE(slow.read_some());
  // The second one is served in full meanwhile.
  Connection fast(server->port());
  fast.send(get(target_of(server->url_for(clip))));
  auto r = fast.receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, content);
  // And the first one still gets all of its file.
  auto rest = slow.receive(false, /*discard=*/true);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 200);
  EXPECT_EQ(rest->body_length, 32u << 20);
  EXPECT_EQ(rest->header("content-type"), "video/x-matroska");
}

TEST_F(FileServerTest, StreamsAOneGibibyteFileWithoutGrowingInMemory) {
  fs::path sparse = dir / "huge.mov";
  {
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ASSERT_EQ(::pwrite(fd, "end", 3, (off_t{1} << 30) - 3), 3);
    ::close(fd);
  }
  const long rss_before = status_kib("VmRSS:");
  const long peak_before = status_kib("VmHWM:");
  Connection c(server->port());
  c.send(get(target_of(server->url_for(sparse))));
  auto r = c.receive(false, /*discard=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body_length, std::uint64_t{1} << 30);
  EXPECT_EQ(r->header("content-type"), "video/quicktime");
  auto tail = exchange(get(target_of(server->url_for(sparse)), "Range: bytes=-3\r\n"));
  EXPECT_EQ(tail.body, "end");
  const long rss_after = status_kib("VmRSS:");
  const long peak_after = status_kib("VmHWM:");
  // A whole-file read would add a gibibyte; chunked streaming stays within a few MiB.
  EXPECT_LT(peak_after - peak_before, 32 * 1024) << "peak KiB " << peak_before << " -> " << peak_after;
  EXPECT_LT(rss_after - rss_before, 32 * 1024) << "RSS KiB " << rss_before << " -> " << rss_after;
}

TEST_F(FileServerTest, OtherMethodsAreRefusedAndPreflightIsAnswered) {
  EXPECT_EQ(exchange(get(target_of(server->url_for(clip)), "", "POST")).status, 405);
  auto pre = exchange(get(target_of(server->url_for(clip)), "Origin: vornak://localhost\r\n", "OPTIONS"));
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), "vornak://localhost");
  EXPECT_NE(pre.header("access-control-allow-headers").find("Range"), std::string::npos);
  EXPECT_EQ(exchange("garbage\r\n\r\n").status, 400);
}

TEST_F(FileServerTest, StopsListeningWhenStopped) {
  const std::uint16_t port = server->port();
  server->stop();
  Connection c(port);
  EXPECT_FALSE(c.connected());
}

TEST_F(FileServerTest, ClosesConnectionsThatSendNoRequestInTime) {
  FileServer::Options options;
  options.head_timeout = 300ms;
  options.idle_timeout = 300ms;
  restart(options);
  const std::string t = target_of(server->url_for(clip));
  struct Case {
    std::string name, sent;
    bool answered_first;
  } cases[] = {
      {"nothing sent", "", false},
      {"half a head", "GET " + t + " HTTP/1.1\r\nHost: " + host + "\r\n", false},
      {"idle after an answer", "GET " + t + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-9\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server->port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.sent);
    if (c.answered_first) {
      auto r = conn.receive();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 206);
    }
    EXPECT_TRUE(conn.closed_within(20s)) << "the server kept the connection open";
  }
}

TEST_F(FileServerTest, ASlowReaderOfALongAnswerIsNotCutByTheDeadlines) {
  FileServer::Options options;
  options.head_timeout = 200ms;
  options.idle_timeout = 200ms;
  restart(options);
  fs::path big = dir / "big.webm";
  write_big_file(big, 32);
  Connection slow(server->port());
  slow.send(get(target_of(server->url_for(big))));
  ASSERT_TRUE(slow.read_some());
  // The server's writes stall far longer than either deadline.
  std::this_thread::sleep_for(1s);
  auto rest = slow.receive(false, /*discard=*/true);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 200);
  EXPECT_EQ(rest->body_length, 32u << 20);
}

TEST_F(FileServerTest, BeyondItsConnectionLimitANewConnectionWaitsForAFreeOne) {
  FileServer::Options options;
  options.max_connections = 4;
  options.head_timeout = 120s;  // the idle ones stay for the whole test
  restart(options);
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  Connection waiting(server->port());
  ASSERT_TRUE(waiting.connected());  // into the listen queue
  waiting.send(get(target_of(server->url_for(clip))));
  EXPECT_FALSE(waiting.readable_within(500ms)) << "answered while four connections were open";
  idle.pop_back();
  auto r = waiting.receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, content);
}

// Idle connections from another local process leave the program the descriptors it needs for its
// own files. The program runs in a child with a desktop session's usual limit of 1024.
TEST(FileServerLimits, IdleConnectionsLeaveTheProgramItsFileDescriptors) {
  constexpr int connections = 1100;
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_cur < connections + 100) {
    if (own.rlim_max < connections + 100) GTEST_SKIP() << "the test process cannot open enough sockets";
    set_descriptor_limit(connections + 100);
  }
  Forked program([](Forked& self) {
    set_descriptor_limit(1024);
    auto started = FileServer::start();
    if (!started) return self.say("no server: " + started.error());
    auto server = std::move(started).value();
    DescriptorCount open_descriptors;
    const int before = open_descriptors();
    const int limit = static_cast<int>(FileServer::Options{}.max_connections);
    self.say(std::to_string(server->port()));
    if (self.hear() != "connected") return self.say("no connections");
    // Up to its limit (or, unlimited, until the descriptors run out) the server takes them in.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (open_descriptors() - before < limit && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(10ms);
    // Meanwhile the program goes on opening files, as a conversion does.
    for (int round = 0; round < 50; ++round) {
      std::vector<int> files;
      for (int i = 0; i < 8; ++i) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          return self.say("opening a file failed: " + std::string(std::strerror(errno)) + "; the server holds " +
                          std::to_string(open_descriptors() - before) + " connections");
        }
        files.push_back(fd);
      }
      for (int fd : files) ::close(fd);
      std::this_thread::sleep_for(20ms);
    }
    const int held = open_descriptors() - before;
    if (held > limit) return self.say("the server holds " + std::to_string(held) + " connections");
    self.say("ok");
  });
  auto port = program.hear();
  ASSERT_TRUE(port) << "the child did not start";
  ASSERT_TRUE(!port->empty() && port->find_first_not_of("0123456789") == std::string::npos) << *port;
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < connections; ++i) {
    idle.push_back(std::make_unique<Connection>(static_cast<std::uint16_t>(std::stoi(*port))));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
  }
  program.say("connected");
  EXPECT_EQ(program.hear().value_or("no verdict"), "ok");
}

// Out of descriptors, the server waits between attempts to accept instead of spinning, says so
// once, and serves again when descriptors are free. Run in a child, whose limit is lowered.
TEST(FileServerLimits, BacksOffWhileItCannotAcceptAndServesAgainAfter) {
  testing::TempDir dir;
  const fs::path clip = dir / "clip.webm";
  testing::write_file(clip, "webm bytes");
  Forked program([&](Forked& self) {
    testing::LogCapture log;
    auto started = FileServer::start();
    if (!started) return self.say("no server: " + started.error());
    auto server = std::move(started).value();
    // The server's thread: the one that is not this one.
    std::string server_task;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
      if (entry.path().filename() != std::to_string(::gettid())) server_task = entry.path();
    // Its time on a processor plus its time waiting for one, in ns: near the wall time when it spins,
    // even on a loaded machine.
    // (Opened now: no descriptor is left later.)
    int schedstat = ::open((server_task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    auto busy_ns = [&] {
      char text[128] = {};
      if (::pread(schedstat, text, sizeof text - 1, 0) <= 0) return -1.0;
      unsigned long long run = 0, wait = 0;
      if (std::sscanf(text, "%llu %llu", &run, &wait) != 2) return -1.0;
      return static_cast<double>(run + wait);
    };
    if (busy_ns() < 0) return self.say("no scheduling statistics for the server's thread");

    set_descriptor_limit(256);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    if (errno != EMFILE || filler.empty()) return self.say("could not use up the descriptors");
    ::close(filler.back());
    filler.pop_back();
    Connection client(server->port());  // takes the last free descriptor: the server cannot accept it
    if (!client.connected()) return self.say("could not connect");

    const double busy_before = busy_ns();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const double busy = busy_ns() - busy_before;
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();

    for (int fd : filler) ::close(fd);
    client.send("GET " + target_of(server->url_for(clip)) +
                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\nConnection: close\r\n\r\n");
    auto r = client.receive();

    std::string verdict;
    if (busy_before < 0 || busy < 0) verdict += "the scheduling statistics could not be read; ";
    if (busy > 0.3 * wall)
      verdict += "the server thread was busy " + std::to_string(static_cast<int>(100 * busy / wall)) +
                 "% of the time while it could not accept; ";
    int warnings = 0;
    for (const auto& record : log.records())
      if (record.level == log::Level::warn && record.target == "vornak::shell::file_server") ++warnings;
    if (warnings != 1) verdict += "it logged " + std::to_string(warnings) + " warnings, not one; ";
    if (!r || r->status != 200 || r->body != "webm bytes") verdict += "no answer once descriptors were free; ";
    self.say(verdict.empty() ? "ok" : verdict);
  });
  EXPECT_EQ(program.hear().value_or("no verdict"), "ok");
}

TEST_F(FileServerTest, RefusesRequestsThatAnnounceABodyOrConflictingLengths) {
  const std::string t = target_of(server->url_for(clip));
  fs::path other = dir / "other.webm";
  testing::write_file(other, "other bytes");
  // A second request hidden as the first one's body: it must never be answered.
  const std::string hidden = "GET " + target_of(server->url_for(other)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  const std::string length = std::to_string(hidden.size());
  auto request = [&](const std::string& method, const std::string& headers, const std::string& body) {
    return method + " " + t + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n" + body;
  };
  char chunk_size[16];
  std::snprintf(chunk_size, sizeof chunk_size, "%zx", hidden.size());
  struct Case {
    std::string name, request;
    int status;
  } cases[] = {
      {"two different lengths", request("GET", "Content-Length: 0\r\nContent-Length: " + length + "\r\n", hidden), 400},
      {"a length list that disagrees", request("GET", "Content-Length: " + length + ", 0\r\n", hidden), 400},
      {"a malformed length", request("GET", "Content-Length: 1x\r\n", hidden), 400},
      {"a body on a GET", request("GET", "Content-Length: " + length + "\r\n", hidden), 413},
      {"a body on a HEAD", request("HEAD", "Content-Length: " + length + "\r\n", hidden), 413},
      {"a chunked body",
       request("GET", "Transfer-Encoding: chunked\r\n", chunk_size + ("\r\n" + hidden) + "\r\n0\r\n\r\n"), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server->port());
    conn.send(c.request);
    auto r = conn.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("connection"), "close");
    EXPECT_TRUE(conn.closed_within(20s)) << "something followed the answer";
  }
  // An empty body, announced, is no body: served, and the connection kept.
  Connection conn(server->port());
  conn.send(request("GET", "Content-Length: 0\r\n", "") + hidden);
  auto first = conn.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, content);
  auto second = conn.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "other bytes");
}

TEST_F(FileServerTest, APathWithANulByteIsRefusedNotCutShort) {
  // Cut at the NUL, each of these would name clip.mp4.
  const std::string t = target_of(server->url_for(clip));
  for (const std::string& target : {t + "%00", t + "%00.txt", t + std::string("\0.txt", 5)}) {
    SCOPED_TRACE(target.substr(target.size() - 8));
    auto r = exchange(get(target));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find(content.substr(0, 16)), std::string::npos);
  }
}

TEST(MediaType, FollowsTheExtensionInAnyCase) {
  struct Case {
    std::string_view name, type;
  } cases[] = {
      {"/v/CLIP.MP4", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.mkv", "video/x-matroska"},
      {"a.MoV", "video/quicktime"},
      {"a.avi", "video/x-msvideo"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.png", "image/png"},
      {"a.flv", "video/x-flv"},
      {"a.wmv", "video/x-ms-wmv"},
      {"noext", "application/octet-stream"},
      {"/dir.mp4/file", "application/octet-stream"},
      {".mp4", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for(c.name), c.type) << c.name;
}

// Without a thread to serve from, the server does not start and says why.
TEST(FileServerStart, WithoutRoomForItsThreadFailsWithTheReason) {
  Result<std::shared_ptr<FileServer>> started = fail("not tried");
  {
    testing::NoRoomForThreads no_room;
    started = FileServer::start();
  }
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "unable to create the local-file server's thread: Resource temporarily unavailable (os error 11)");
}

}  // namespace
}  // namespace vornak::shell
