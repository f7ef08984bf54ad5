/*
 * Starts a test's program with fork and execve. Its standard input is a pipe the test writes to,
 * and its output and error go to per-child files under /tmp that are read back by polling.
 * Everything execve needs is built in the parent before fork, and the child resets signal handling
 * before exec. wait, kill_now and send_signal share ended_, so a reaped pid is never signalled or
 * waited on again. The destructor closes the input, kills a child still running and removes both
 * files.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/temp_folder.h"

extern char** environ;

std::string bin_path(const std::string& program) {
  return std::string(ZELPRA_BIN_DIR) + "/" + program;
}

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged(extra);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The key keeps its '=' so that PATH= does not match PATHX=. An entry without '=' gives npos +
    // 1, which wraps to 0, so its key is empty and any extra assignment matches it.
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool overridden = false;
    // Extra assignments come first and win: an inherited entry is kept only when no extra one
    // starts with the same key.
    for (const std::string& x : extra) overridden |= x.compare(0, key.size(), key) == 0;
    if (!overridden) merged.push_back(entry);
  }
  return merged;
}

// The pointers point into the strings' own buffers, so texts must outlive the result and must not
// be resized while it is used.
std::vector<char*> argv_pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& t : texts) result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env) {
  // The pid plus a process-wide atomic counter gives each child of this test process its own pair
  // of file names, even when children are started from several threads.
  static std::atomic<int> counter{0};
  const std::string base = "/tmp/zelpra-child-" + std::to_string(getpid()) + "-" +
                           std::to_string(++counter);
  out_path_ = base + ".out";
  err_path_ = base + ".err";
  // Everything the child needs is made before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> args(argv), env = merged_environment(extra_env);
  std::vector<char*> arg_pointers = argv_pointers(args), env_pointers = argv_pointers(env);
  // O_CLOEXEC keeps these descriptors out of the started program. The copies dup2 makes on 0, 1
  // and 2 do not carry the flag, so only those survive execve.
  const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in[2];
  // When the pipe cannot be made, both ends are -1, so input_fd_ stays -1 and the destructor skips
  // closing it.
  if (pipe2(in, O_CLOEXEC) != 0) in[0] = in[1] = -1;
  input_fd_ = in[1];
  pid_ = fork();
  if (pid_ == 0) {
    // The program starts as from a terminal, whatever this test inherited
    // (a runner in the background ignores SIGINT): the signals' default
    // actions and nothing blocked.
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    // _exit rather than exit, so the forked copy runs none of the parent's exit handlers and
    // flushes none of its stdio buffers. 127 is the status of a failed exec.
    _exit(127);
  }
  // The parent closes its copies of the child's ends, so the child sees end of input once
  // input_fd_ is closed.
  close(in[0]);
  close(out);
  close(err);
}

ChildProcess::~ChildProcess() {
  if (input_fd_ >= 0) close(input_fd_);
  if (!ended_) kill_now();
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

// Polls with WNOHANG every 10 ms. Once the child is reaped, status_ is stored and later calls
// return it at once.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
      break;
    }
    // A time-out leaves ended_ false, so a later wait or the destructor can still reap or kill the
    // child.
    if (std::chrono::steady_clock::now() > deadline) return -1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void ChildProcess::send_input(const std::string& text) {
  (void)!write(input_fd_, text.data(), text.size());
}

void ChildProcess::send_signal(int signal_number) {
  if (!ended_ && pid_ > 0) kill(pid_, signal_number);
}

// Waits after SIGKILL so the child is reaped rather than left as a zombie.
void ChildProcess::kill_now() {
  if (ended_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  ended_ = true;
}

std::string ChildProcess::out() const { return read_file(out_path_); }
std::string ChildProcess::err() const { return read_file(err_path_); }

namespace {
// Re-reads the whole file every 10 ms until it contains the text or the deadline passes.
bool wait_for_text(const std::function<std::string()>& read, const std::string& text,
                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (read().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
}  // namespace

bool ChildProcess::wait_for_output(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
  return wait_for_text([this] { return out(); }, text, timeout);
}

bool ChildProcess::wait_for_error_output(const std::string& text,
                                         std::chrono::milliseconds timeout) const {
  return wait_for_text([this] { return err(); }, text, timeout);
}
