#include "platform/process.h"
#include "platform/linux/backends.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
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

std::string strip_exe(const std::string& image) {
  const std::string suffix = ".exe";
  if (image.size() > suffix.size() &&
      image.compare(image.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return image.substr(0, image.size() - suffix.size());
  }
  return image;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program name of a process: its executable's file name when readable,
// else the kernel's (15-character) command name.
bool process_is_named(const std::string& proc_dir, const std::string& name) {
  char target[4096];
  const ssize_t n = readlink((proc_dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string exe(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
      exe.resize(exe.size() - deleted.size());
    }
    if (base_name(exe) == name) return true;
  }
  std::ifstream comm(proc_dir + "/comm");
  std::string comm_name;
  std::getline(comm, comm_name);
  return !comm_name.empty() && comm_name == name.substr(0, 15);
}

}  // namespace

int end_processes_by_name(const std::string& image) {
  const std::string name = strip_exe(image);
  if (name.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  int ended = 0;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    if (process_is_named(dir, name) && kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
      ++ended;
    }
  }
  closedir(proc);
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
