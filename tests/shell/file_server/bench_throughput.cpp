// Benchmark (not a test): throughput of the loopback file server for a large file against reading
// the same file from disk directly. Both read a warm (cached) file; the best of three runs counts.
//   bench_file_server_throughput [size in MiB, default 512]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shell/plugins/file_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Times opening, reading and closing the whole file in 256 KiB chunks, and returns the rate in MiB
// per second.
double read_direct(const std::string& path) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(256 * 1024);
  std::uint64_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<std::uint64_t>(n);
  ::close(fd);
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  // The rate is bytes over seconds over 2^20: for example, 512 MiB read in 0.25 s gives 2048
  // MiB/s.
  return static_cast<double>(total) / s / (1 << 20);
}

// Times one whole exchange on a new loopback connection, connect included, and returns MiB per
// second of every byte received.
double read_http(std::uint16_t port, const std::string& target) {
  auto start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
  // Connection: close makes the server end the connection after its answer, so the recv loop stops
  // when recv returns 0; the count includes the response head as well as the body.
  std::string req =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (::send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) std::exit(1);
  std::vector<char> buf(256 * 1024);
  std::uint64_t total = 0;
  ssize_t n;
  while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) total += static_cast<std::uint64_t>(n);
  ::close(fd);
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(total) / s / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number parses as 0.
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  // A directory named by process id keeps runs that happen at the same time apart; it is removed
  // at the end.
  auto dir = std::filesystem::temp_directory_path() / ("vornak-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "large.mp4").string();
  {
    // One 1 MiB block of seeded pseudo-random bytes is written mib times, so the file is exactly
    // mib MiB.
    std::vector<char> block(1 << 20);
    std::mt19937 gen(1);
    for (char& c : block) c = static_cast<char>(gen());
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::uint64_t i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  auto server = vornak::shell::FileServer::start();
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::string url = server.value()->url_for(path);
  std::string target = url.substr(url.find('/', 7));
  // This untimed read brings the file into the cache, so the timed runs all read a warm file.
  read_direct(path);  // warm the cache
  double direct = 0, http = 0;
  // Each round times both kinds of read in turn, and only the fastest of the three rounds counts
  // for each.
  for (int i = 0; i < 3; ++i) {
    direct = std::max(direct, read_direct(path));
    http = std::max(http, read_http(server.value()->port(), target));
  }
  std::printf("file of %llu MiB: direct read %.0f MiB/s, loopback server %.0f MiB/s, ratio %.2f\n",
              static_cast<unsigned long long>(mib), direct, http, http / direct);
  std::filesystem::remove_all(dir);
  return 0;
}
