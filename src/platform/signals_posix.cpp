#include "platform/signals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/unique_fd.hpp"

namespace vornak {

std::span<const int> termination_request_signals() {
  static constexpr int signals[] = {SIGTERM, SIGINT, SIGHUP};
  return signals;
}

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

struct TerminationWatch::State {
  sigset_t signals;
  sigset_t previous;
  UniqueFd signal_fd;
  UniqueFd stop_fd;
  std::thread thread;
};

TerminationWatch::TerminationWatch(std::function<void(int)> on_request) : state_(std::make_unique<State>()) {
  sigemptyset(&state_->signals);
  sigaddset(&state_->signals, SIGTERM);
  sigaddset(&state_->signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous);
  state_->signal_fd.reset(::signalfd(-1, &state_->signals, SFD_CLOEXEC));
  state_->stop_fd.reset(::eventfd(0, EFD_CLOEXEC));
  int signal_fd = state_->signal_fd.get(), stop_fd = state_->stop_fd.get();
  state_->thread = std::thread([signal_fd, stop_fd, on_request = std::move(on_request)] {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        on_request(static_cast<int>(info.ssi_signo));
        return;
      }
    }
  });
}

TerminationWatch::~TerminationWatch() {
  std::uint64_t one = 1;
  (void)write_all(state_->stop_fd.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
  if (state_->thread.joinable()) state_->thread.join();
  ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

}  // namespace vornak
