/*
 * Starts a private Xvfb server and runs X client programs on it through posix_spawnp, where each
 * child gets the caller's environment plus some extra variables. The constructor reads the display
 * number through a pipe that Xvfb writes to because of -displayfd. If the server was not found or
 * did not report a number, display_ stays empty. run spawns a client with DISPLAY set and waits
 * for its exit status, and set_monitors calls run once per xrandr monitor. The destructor sends
 * SIGTERM to the server and reaps it.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const posix_spawn_file_actions_t* actions) {
  // Extra entries come before the inherited environment, so a variable that environ already holds
  // appears twice, with the extra one first.
  std::vector<std::string> env(extra_env);
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> args, envp;
  // The pointers borrow the strings in argv and env, which stay alive until this function returns,
  // after posix_spawnp.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

int wait_status(int pid) {
  int status = 0;
  // Returns -1 for a failed wait and for a child ended by a signal. Otherwise it returns the
  // child's exit code.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // When PATH is unset it is searched as empty, so no folder is tried and the result is false.
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

Xvfb::Xvfb(int width, int height) {
  if (!have_program("Xvfb")) return;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  // Xvfb writes the display number it took to the descriptor it is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // In the child, descriptor 3 is the pipe's write end, matching "-displayfd 3" below.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                "-noreset"},
               {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end lets read reach end of file if Xvfb exits without
  // writing a number, instead of blocking for ever.
  close(pipe_fds[1]);
  // Reads one byte at a time up to a line feed. A failed spawn leaves pid_ at -1, which skips the
  // loop, so number stays empty.
  std::string number;
  char c = 0;
  while (pid_ > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  // If nothing was read, display_ stays empty and running() is false. pid_ may still be set, so
  // the destructor still stops the process.
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

int Xvfb::run(const std::vector<std::string>& argv) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout goes to /dev/null; the client's stderr still reaches the test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int pid = spawn(argv, {"DISPLAY=" + display_}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid < 0 ? -1 : wait_status(pid);
}

bool Xvfb::set_monitors(const std::vector<std::string>& geometries) const {
  for (size_t i = 0; i < geometries.size(); ++i) {
    // An empty string reads its terminating null here, then sscanf fails and the method returns
    // false.
    const bool primary = geometries[i][0] == '*';
    const std::string geometry = geometries[i].substr(primary ? 1 : 0);
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) return false;
    // xrandr wants the size in millimetres too: 96 dots an inch.
    std::ostringstream randr_geometry;
    // Millimetres are pixels × 25.4 / 96, computed in integers and truncated. For example, 640
    // pixels give 640·254/960 = 169.
    randr_geometry << w << "/" << w * 254 / 960 << "x" << h << "/" << h * 254 / 960 << "+" << x
                   << "+" << y;
    // Monitors are named M1, M2, … in order, with a "*" in front for the primary one.
    const std::string name = (primary ? "*" : "") + std::string("M") + std::to_string(i + 1);
    // Only the first monitor takes the output named screen. The method stops at the first xrandr
    // failure and leaves the monitors set before it in place.
    if (run({"xrandr", "--setmonitor", name, randr_geometry.str(), i == 0 ? "screen" : "none"}) !=
        0) {
      return false;
    }
  }
  return true;
}
