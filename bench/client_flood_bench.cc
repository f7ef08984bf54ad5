// A client that floods the service with slow requests: "ota_version_check"
// (which holds a handler for seconds) 1,000 times a second for 20 s, with a
// keep-alive every 100 ms in between. The counters are the service's peak
// memory ("peak_rss_MB", its VmHWM) and the keep-alives' answer times
// ("keepalive_max_ms", "keepalive_p99_ms"; "keepalive_unanswered" counts
// those with no answer 5 s after the flood).
//
// The service is tursep2 from this build, run as the current user with a
// data and lock folder of its own; --service=PATH measures another build
// instead, --compare=PATH another build as well, in the same run;
// --seconds=N and --rate=N change the flood, and --padding=N pads each
// request with a member of N bytes that the service does not read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/loopback_udp.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string g_service = std::string(ZELPRA_BIN_DIR) + "/tursep2";
std::string g_compared;
int g_seconds = 20;
int g_rate = 1000;
int g_padding = 0;

const std::string kKeepalive = "{\"req\":\"keepalive\"}";
const std::string kKeepaliveReply = "{\"req\":\"keepalive\"}\n";

// The service under measurement, killed when this ends.
class Service {
 public:
  Service(const std::string& program, uint16_t server_port, uint16_t client_port) {
    char folder_template[] = "/tmp/zelpra-flood-XXXXXX";
    folder_ = mkdtemp(folder_template) ? folder_template : "/tmp";
    std::vector<std::string> args = {program, std::to_string(server_port),
                                     std::to_string(client_port), "0"};
    std::vector<std::string> env = {"XDG_DATA_HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::system(("rm -rf " + folder_).c_str());
  }
  bool started() const { return pid_ > 0; }
  // The peak resident memory so far, in MiB.
  double peak_rss_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::string folder_;
};

// Keep-alives sent and the answers that came back, matched in order.
class KeepaliveLog {
 public:
  void sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(Clock::now());
  }
  void answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_.push_back(Clock::now());
  }
  size_t sent_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_.size();
  }
  size_t answered_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_.size();
  }
  // Answer times in milliseconds, sorted.
  std::vector<double> latencies_ms() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> result;
    for (size_t i = 0; i < answered_.size() && i < sent_.size(); ++i) {
      result.push_back(std::chrono::duration<double, std::milli>(answered_[i] - sent_[i]).count());
    }
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> sent_, answered_;
};

// A port that was free a moment ago.
uint16_t free_port() {
  LoopbackUdp probe;
  std::string error;
  probe.bind(0, &error);
  return probe.port();
}

bool wait_until_answering(const LoopbackUdp& client, uint16_t server_port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    client.send_to(server_port, kKeepalive);
    if (client.receive(100ms)) return true;
  }
  return false;
}

void slow_request_flood(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    LoopbackUdp client;
    std::string error;
    if (!client.bind(0, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const uint16_t server_port = free_port();
    Service service(program, server_port, client.port());
    if (!service.started() || !wait_until_answering(client, server_port)) {
      state.SkipWithError(("the service " + program + " does not answer").c_str());
      return;
    }
    while (client.receive(200ms)) {
    }
    const double rss_before = service.peak_rss_mb();

    KeepaliveLog keepalives;
    std::atomic<bool> flooding{true}, receiving{true};
    std::thread receiver([&] {
      while (receiving) {
        const auto reply = client.receive(50ms);
        if (reply && *reply == kKeepaliveReply) keepalives.answered();
      }
    });
    std::thread pinger([&] {
      for (auto next = Clock::now(); flooding; next += 100ms) {
        std::this_thread::sleep_until(next);
        keepalives.sent();
        client.send_to(server_port, kKeepalive);
      }
    });
    const std::string request =
        g_padding > 0 ? "{\"req\":\"ota_version_check\",\"data\":{\"padding\":\"" +
                            std::string(g_padding, 'x') + "\"}}"
                      : "{\"req\":\"ota_version_check\"}";
    const auto start = Clock::now();
    const long total = static_cast<long>(g_rate) * g_seconds;
    for (long i = 0; i < total; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / g_rate));
      client.send_to(server_port, request);
    }
    flooding = false;
    pinger.join();
    const auto grace_end = Clock::now() + 5s;
    while (keepalives.answered_count() < keepalives.sent_count() && Clock::now() < grace_end) {
      std::this_thread::sleep_for(10ms);
    }
    const double rss_peak = service.peak_rss_mb();
    receiving = false;
    receiver.join();

    const std::vector<double> latencies = keepalives.latencies_ms();
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_rss_MB"] = rss_peak;
    state.counters["keepalives_sent"] = static_cast<double>(keepalives.sent_count());
    state.counters["keepalive_unanswered"] =
        static_cast<double>(keepalives.sent_count() - latencies.size());
    state.counters["keepalive_max_ms"] = latencies.empty() ? -1 : latencies.back();
    state.counters["keepalive_p99_ms"] =
        latencies.empty() ? -1 : latencies[latencies.size() * 99 / 100];
  }
}
void register_flood(const std::string& name, const std::string& program) {
  benchmark::RegisterBenchmark(name.c_str(), slow_request_flood, program)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

// Takes this program's own options out of argv.
void take_options(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--service=", 0) == 0) {
      g_service = arg.substr(10);
    } else if (arg.rfind("--compare=", 0) == 0) {
      g_compared = arg.substr(10);
    } else if (arg.rfind("--seconds=", 0) == 0) {
      g_seconds = std::max(1, std::atoi(arg.c_str() + 10));
    } else if (arg.rfind("--rate=", 0) == 0) {
      g_rate = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg.rfind("--padding=", 0) == 0) {
      g_padding = std::min(50000, std::max(0, std::atoi(arg.c_str() + 10)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  take_options(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_flood("SlowRequestFlood/service", g_service);
  if (!g_compared.empty()) register_flood("SlowRequestFlood/compared", g_compared);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
