#include "platform/process.h"
#include "platform/linux/backends.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

std::vector<std::string> split_command_line(const std::string& command_line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (c == '\\' && i + 1 < command_line.size() && command_line[i + 1] == '"') {
      current += '"';
      in_arg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(current);
  return args;
}

namespace {

constexpr char kParentVariable[] = "ZELPRA_PARENT_PID=";

// This process's environment, with its process id for the child to watch.
std::vector<std::string> child_environment() {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, kParentVariable, sizeof kParentVariable - 1) != 0) {
      environment.emplace_back(*variable);
    }
  }
  environment.push_back(kParentVariable + std::to_string(getpid()));
  return environment;
}

}  // namespace

int run_command(const std::string& command_line, bool wait) {
  std::vector<std::string> args = split_command_line(command_line);
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The service keeps its stop signals blocked in every thread; a program
  // it starts must not inherit that, or it could not be stopped itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  if (wait) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
  }
  // Nobody waits for a program started in the background; reap it when it
  // ends so it does not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

namespace {

// The executable's path of the process whose /proc folder `proc_fd` is
// open; empty when it cannot be read.
std::string program_of(int proc_fd) {
  char target[4096];
  const ssize_t n = readlinkat(proc_fd, "exe", target, sizeof target - 1);
  if (n <= 0) return std::string();
  std::string path(target, size_t(n));
  // A program file replaced (an update) since the process started.
  const std::string replaced = " (deleted)";
  if (path.size() > replaced.size() &&
      path.compare(path.size() - replaced.size(), replaced.size(), replaced) == 0) {
    path.resize(path.size() - replaced.size());
  }
  return path;
}

}  // namespace

bool end_program_process(int pid, const std::string& program) {
  if (pid <= 0 || pid == getpid() || program.empty()) return false;
  // The pidfd first: whatever is looked at below is then the process it
  // names, or the signal finds that process gone.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  const std::string folder = "/proc/" + std::to_string(pid);
  const int proc_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  const bool ours = proc_fd >= 0 && fstat(proc_fd, &info) == 0 && info.st_uid == getuid() &&
                    program_of(proc_fd) == program;
  if (proc_fd >= 0) close(proc_fd);
  const bool ended = ours && syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0;
  close(pidfd);
  return ended;
}

namespace {
std::mutex& exit_hooks_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::function<void()>>& exit_hooks() {
  static auto* hooks = new std::vector<std::function<void()>>;
  return *hooks;
}
}  // namespace

void add_exit_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(exit_hooks_mutex());
  exit_hooks().push_back(std::move(hook));
}

void terminate_process(int code) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(exit_hooks_mutex());
    hooks.swap(exit_hooks());
  }
  for (auto& hook : hooks) hook();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace platform
