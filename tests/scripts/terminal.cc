#include "tests/scripts/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/child_process.h"

namespace {

// How long the program gets to end by itself when the test leaves early.
constexpr auto kGraceOnLeaving = std::chrono::seconds(20);

}  // namespace

Terminal::Terminal(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_env) {
  // Made before fork: between fork and exec only async-signal-safe calls.
  std::vector<std::string> args(argv), env = merged_environment(extra_env);
  std::vector<char*> arg_pointers = argv_pointers(args), env_pointers = argv_pointers(env);
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    // As from a person's shell, whatever this test inherited: the signals'
    // default actions and nothing blocked.
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  if (pid_ < 0) return;
  fcntl(master_, F_SETFD, FD_CLOEXEC);  // not for the test's other children
  reader_ = std::thread([this] { read_all(); });
}

Terminal::~Terminal() {
  if (pid_ > 0 && !reaped_) {
    // Asked to end as a closing terminal asks, then, if that is not enough,
    // the program's own session (its process group) is killed.
    kill(pid_, SIGHUP);
    if (wait(kGraceOnLeaving) == -1000 && !reaped_) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // The reader ends when the last process holding the terminal has gone.
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
}

void Terminal::read_all() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      closed_ = true;  // EIO: the last process that held the terminal has gone
      changed_.notify_all();
      return;
    }
    output_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
}

void Terminal::type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }

bool Terminal::wait_for(const std::string& text, std::chrono::milliseconds timeout,
                        size_t since) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = [&] { return output_.find(text, since) != std::string::npos; };
  changed_.wait_for(lock, timeout, [&] { return found() || closed_; });
  return found();
}

std::string Terminal::output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

int Terminal::wait(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return closed_; })) return -1000;
  }
  // Every process that held the terminal has gone, the program among them.
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1000;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  return status_;
}
