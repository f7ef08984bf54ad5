// The stop signals through a signalfd: blocked, so that they stay pending
// until the main loop reads them, in whatever thread the kernel picks.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/linux/backends.h"

namespace platform {
namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

class SignalFdStopSignals final : public StopSignals {
 public:
  explicit SignalFdStopSignals(int fd) : fd_(fd) {}
  ~SignalFdStopSignals() override { close(fd_); }

  int fd() const override { return fd_; }

  int take() override {
    signalfd_siginfo info{};
    const ssize_t n = read(fd_, &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  const int fd_;
};

}  // namespace

std::unique_ptr<StopSignals> create_signalfd_stop_signals() {
  const sigset_t set = stop_signal_set();
  sigset_t previous;
  if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return nullptr;
  const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return nullptr;
  }
  return std::make_unique<SignalFdStopSignals>(fd);
}

}  // namespace platform
