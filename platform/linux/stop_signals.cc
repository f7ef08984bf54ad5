// The stop signals through a signalfd on the main thread. They are blocked
// there and in every thread that inherits its mask, so they wait, pending,
// until the main loop reads them. Some libraries start threads with a mask
// of their own (POCO's threads leave SIGINT and SIGHUP open); a stop signal
// the kernel hands to such a thread reaches a handler that passes it on to
// the main thread instead of ending the process there.
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/linux/backends.h"

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<pid_t> g_main_thread{0};

// Async-signal-safe: one system call, errno kept.
void forward_to_main_thread(int signal_number) {
  const int saved = errno;
  syscall(SYS_tgkill, getpid(), g_main_thread.load(), signal_number);
  errno = saved;
}

// The stop signals whose action is the default one. A signal the process
// was started with ignored (SIGHUP under nohup, SIGINT in a background job)
// stays ignored: whoever started the service wanted it so.
sigset_t signals_to_take() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kStopSignals) {
    struct sigaction current{};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set, signal_number);
    }
  }
  return set;
}

class SignalFdStopSignals final : public StopSignals {
 public:
  SignalFdStopSignals(int fd, const sigset_t& taken, const sigset_t& previous_mask)
      : fd_(fd), taken_(taken), previous_mask_(previous_mask) {
    struct sigaction forward{};
    forward.sa_handler = forward_to_main_thread;
    forward.sa_flags = SA_RESTART;
    sigfillset(&forward.sa_mask);
    for (int signal_number : kStopSignals) {
      if (sigismember(&taken_, signal_number)) {
        sigaction(signal_number, &forward, &previous_[index(signal_number)]);
      }
    }
  }

  ~SignalFdStopSignals() override {
    for (int signal_number : kStopSignals) {
      if (sigismember(&taken_, signal_number)) {
        sigaction(signal_number, &previous_[index(signal_number)], nullptr);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    close(fd_);
  }

  int fd() const override { return fd_; }

  int take() override {
    signalfd_siginfo info{};
    const ssize_t n = read(fd_, &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  static size_t index(int signal_number) {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (kStopSignals[i] == signal_number) return i;
    }
    return 0;
  }

  const int fd_;
  const sigset_t taken_;
  const sigset_t previous_mask_;
  struct sigaction previous_[std::size(kStopSignals)] = {};
};

}  // namespace

std::unique_ptr<StopSignals> create_signalfd_stop_signals() {
  const sigset_t taken = signals_to_take();
  sigset_t previous;
  if (pthread_sigmask(SIG_BLOCK, &taken, &previous) != 0) return nullptr;
  const int fd = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return nullptr;
  }
  g_main_thread = static_cast<pid_t>(syscall(SYS_gettid));
  return std::make_unique<SignalFdStopSignals>(fd, taken, previous);
}

}  // namespace platform
