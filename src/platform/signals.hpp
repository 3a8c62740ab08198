#pragma once
// The process's signals, for the executables' entries.

#include <functional>
#include <memory>
#include <span>

#include "common/result.hpp"

namespace vornak {

// Ignores the signals by which a failing write would end the process: a write to a pipe whose
// reader has gone, or past the file-size limit, then fails with its error (EPIPE, EFBIG) and the
// program reports it. Children start with the default dispositions again.
void ignore_write_signals();

// The signals by which the user or the system asks the program to end: SIGTERM, SIGINT, SIGHUP.
std::span<const int> termination_request_signals();

// Watches for the requests to terminate (SIGTERM, SIGINT) and runs `on_request` with the signal's
// number on a thread of its own, once. Start it before any other thread starts: the signals are
// held back from every thread created afterwards, so only the watch sees them. While no watch
// lives, they end the process as usual.
class TerminationWatch {
 public:
  // Fails with the system's text when the watch or its thread cannot be made; the signals then
  // end the process as before.
  static Result<std::unique_ptr<TerminationWatch>> start(std::function<void(int signal)> on_request);
  // Stops watching; waits for `on_request` when it is running.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  struct State;

 private:
  explicit TerminationWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vornak
