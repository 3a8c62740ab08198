#pragma once
// Runs a program with a given standard input and environment and collects what it writes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vornak::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

ProcessResult run_with_input(const std::filesystem::path& program, const std::string& input,
                             const std::vector<std::string>& environment);

// A running program whose standard input stays open until finish(): write to it, wait for what it
// writes, send it signals.
class ProcessSession {
 public:
  ProcessSession(const std::filesystem::path& program, const std::vector<std::string>& environment);
  ~ProcessSession();
  ProcessSession(const ProcessSession&) = delete;
  ProcessSession& operator=(const ProcessSession&) = delete;

  void send(const std::string& text);
  // Reads standard output until it holds `text` or the time is up; gives whether it does.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout);
  // Reads standard output until `done(output so far)` or the time is up; gives whether it is done.
  bool wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  void signal(int signal);
  // Closes standard input, reads both streams to their end (at most `timeout`; then the program is
  // killed) and reaps the program.
  ProcessResult finish(std::chrono::milliseconds timeout);
  const std::string& out() const { return out_; }

 private:
  bool read_some(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

}  // namespace vornak::testing
