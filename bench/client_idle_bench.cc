// The desktop client with nothing happening: zelpra, the service it runs
// and the simulated pen, linked and idle. "cpu_percent" is the client's CPU
// time per second of wall time over a minute, in percent of one core (the
// client idle must stay under 0.2 %); "rss_mb" its resident memory at the
// end (under 60 MB); "service_cpu_percent" the service's, beside it. Runs
// on the X display it is given (xvfb-run; a tray host such as trayer there
// makes it the tray's icon, else the window shows).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr auto kSettle = 10s;
constexpr auto kMeasured = 60s;

// Starts `argv` with its standard output discarded (pensim's command
// lines would bury the figures).
pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// User and system time of `pid` in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

pid_t child_of(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  list >> child;
  return child;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

void BM_ClientIdleWithThePenLinked(benchmark::State& state) {
  const std::string home = std::filesystem::temp_directory_path() / ("zelpra-idle-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  // A runtime folder must be private, or the client's single-instance
  // lock goes elsewhere.
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) setenv(name, home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("ZELPRA_PENSIM", (home + "/pen.sock").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const pid_t pen = spawn({ZELPRA_BIN_DIR "/pensim", "--socket", home + "/pen.sock"});
  std::this_thread::sleep_for(1s);
  const pid_t client = spawn({ZELPRA_BIN_DIR "/zelpra"});
  std::this_thread::sleep_for(kSettle);
  const pid_t service = child_of(client);
  for (auto _ : state) {
    const double client_before = cpu_seconds(client), service_before = cpu_seconds(service);
    std::this_thread::sleep_for(kMeasured);
    const double seconds = std::chrono::duration<double>(kMeasured).count();
    state.counters["cpu_percent"] = (cpu_seconds(client) - client_before) / seconds * 100;
    state.counters["service_cpu_percent"] = (cpu_seconds(service) - service_before) / seconds * 100;
    state.counters["rss_mb"] = rss_mb(client);
  }
  state.SetLabel(service > 0 ? "client, service and pen running" : "the service did not start");
  stop(client);
  stop(pen);
  std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_ClientIdleWithThePenLinked)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
