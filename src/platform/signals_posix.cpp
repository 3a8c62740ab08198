/*
 * Blocks SIGTERM and SIGINT in the calling thread and reads them from a signalfd on a thread of
 * its own. That thread polls the signalfd and an eventfd, and the destructor writes to the eventfd
 * to stop it. The blocked mask is inherited by threads created later, hence the start-first rule.
 * The mask in force before start is kept in State and put back when start gives up and at
 * destruction. The watch thread calls on_request at most once and then ends.
 */
#include "platform/signals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/os_error.hpp"
#include "platform/thread.hpp"
#include "platform/unique_fd.hpp"

namespace vornak {

// SIGHUP is in this list, but TerminationWatch::start does not block it, so a hangup keeps
// whatever disposition the process has.
std::span<const int> termination_request_signals() {
  static constexpr int signals[] = {SIGTERM, SIGINT, SIGHUP};
  return signals;
}

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// previous holds the calling thread's mask from before start. Members are destroyed in reverse
// order, so thread goes first and its destructor joins before the two descriptors are closed.
struct TerminationWatch::State {
  sigset_t signals;
  sigset_t previous;
  UniqueFd signal_fd;
  UniqueFd stop_fd;
  Thread thread;
};

Result<std::unique_ptr<TerminationWatch>> TerminationWatch::start(std::function<void(int)> on_request) {
  auto state = std::make_unique<State>();
  sigemptyset(&state->signals);
  sigaddset(&state->signals, SIGTERM);
  sigaddset(&state->signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &state->signals, &state->previous);
  // Without a watch the signals reach the process as before.
  auto given_up = [&state](std::string error) {
    ::pthread_sigmask(SIG_SETMASK, &state->previous, nullptr);
    return fail(std::move(error));
  };
  // Signals that arrive after the block and before the thread's first poll stay pending, so the
  // signalfd reads them then rather than losing them.
  state->signal_fd.reset(::signalfd(-1, &state->signals, SFD_CLOEXEC));
  if (!state->signal_fd.valid()) return given_up(os_error_text(errno));
  state->stop_fd.reset(::eventfd(0, EFD_CLOEXEC));
  if (!state->stop_fd.valid()) return given_up(os_error_text(errno));
  // The thread gets plain descriptor numbers; State owns them and outlives the thread, since the
  // destructor joins before State goes.
  int signal_fd = state->signal_fd.get(), stop_fd = state->stop_fd.get();
  auto thread = Thread::start("vornak-signals", [signal_fd, stop_fd, on_request = std::move(on_request)] {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // Any stop request, or a poll error other than an interruption, ends the thread without
      // calling on_request. Stop is tested first, so when both descriptors are ready the stop
      // wins.
      if (n < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        // A short or failed read is not taken as a request; the loop polls again.
        if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        on_request(static_cast<int>(info.ssi_signo));
        // After this single call, later SIGTERM or SIGINT stay blocked and pending in the blocked
        // threads while the watch lives.
        return;
      }
    }
  });
  if (!thread) return given_up(thread.error());
  state->thread = std::move(*thread);
  return std::unique_ptr<TerminationWatch>(new TerminationWatch(std::move(state)));
}

TerminationWatch::TerminationWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminationWatch::~TerminationWatch() {
  // An eventfd is written as an 8-byte counter; adding 1 makes stop_fd readable and wakes the
  // poll. When on_request is running, the join waits for it.
  std::uint64_t one = 1;
  (void)write_all(state_->stop_fd.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
  if (state_->thread.joinable()) state_->thread.join();
  ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

}  // namespace vornak
