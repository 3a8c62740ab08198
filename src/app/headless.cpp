// vornak-headless: the program's commands without a window, one JSON object per line.
//
// Standard input, one call per line:
//   {"id": <any JSON>, "cmd": "<command>", "args": <JSON value>}
//   {"id": <any JSON>, "cmd": "<command>", "bytes": true, "args": "<payload>"}   (a raw bytes payload)
// Standard output, when a call settles:
//   {"id": <id>, "ok": <the value's JSON text>}  or  {"id": <id>, "err": "<error text>"}
// and for each event:
//   {"event": "conversion-progress", "payload": <payload JSON>}
// Log lines go to standard output too, in the program's log layout (they start with "[").
// A line that is no such call gets {"id": null, "err": "..."}; the host goes on. Calls run
// concurrently. At the end of the input the host waits for every started call to settle (not for
// the file managers that open_folder started), then exits 0.
// SIGTERM or SIGINT ends the host promptly: running child programs are ended (see
// Runtime::shutdown), their calls settle with an error, and the host exits with 128 + the signal's
// number. A write past the file-size limit fails with its error instead of ending the host.
// When the host cannot start (its threads cannot be made), it writes one line saying why on
// standard error and exits with 101.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "commands/call_envelope.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "platform/app_handle.hpp"
#include "platform/logging.hpp"
#include "platform/process_limits.hpp"
#include "platform/runtime.hpp"
#include "platform/signals.hpp"

namespace {

using namespace vornak;

// Counts the calls that have not settled yet.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

}  // namespace

int main() {
  (void)raise_open_file_limit();  // one that cannot be raised stays as it is
  ignore_write_signals();
  std::ios::sync_with_stdio(false);
  {
    // Before the runtime's threads start, so that only the watch receives the signals.
    std::atomic<Runtime*> running{nullptr};
    auto watching = TerminationWatch::start([&running](int signal) {
      if (Runtime* runtime = running.load()) runtime->shutdown();
      std::_Exit(128 + signal);
    });
    if (!watching) {
      std::cerr << "unable to watch for termination requests: " << watching.error() << std::endl;
      return 101;
    }
    std::unique_ptr<TerminationWatch> watch = std::move(watching).value();
    auto started = Runtime::start();
    if (!started) {
      std::cerr << started.error() << std::endl;
      return 101;
    }
    std::unique_ptr<Runtime> runtime = std::move(started).value();
    running = runtime.get();
    PlatformApp app(runtime->executor());
    app.listen([](std::string_view event, std::string_view payload) {
      log::write_stdout_line("{\"event\":" + json::quote(event) + ",\"payload\":" + std::string(payload) + "}");
    });
    Pending pending;
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      std::string id_json;
      auto envelope = read_call(line, id_json);
      if (!envelope) {
        log::write_stdout_line(reply_text(id_json, CallOutcome{false, envelope.error()}));
        continue;
      }
      pending.add();
      envelope->call.settle = [id_json, &pending](CallOutcome outcome) {
        log::write_stdout_line(reply_text(id_json, outcome));
        pending.done();
      };
      dispatch_or_reject(app, std::move(envelope->call));
    }
    pending.wait_idle();
    runtime->join();  // the tasks' last steps, before the handle goes
    watch.reset();    // a termination request under way ends the process here
  }
  return 0;
}
