// Floods the service and measures how soon its client's keep-alives are
// answered meanwhile (a keep-alive every 100 ms, one at a time;
// "keepalive_max_ms", "keepalive_p99_ms", and "keepalive_unanswered" for
// those with no answer within a second):
//
// SlowRequestFlood: "ota_version_check" (which holds a handler for
// seconds) 1,000 times a second for 20 s; also the service's peak memory
// ("peak_rss_MB", its VmHWM).
// DevStatusFlood: "dev_status" 3,000 times a second for 20 s, each a
// command written to the simulated pen's dongle; "service_ended" is 1 when
// the service did not live through it.
// ForeignSocketFlood: another user's 19,500 sockets sending in turn, each
// a request the service must drop ("foreign_sent"; "foreign_answered"
// counts answers that came of them). It needs root, to be that other user
// (nobody, through setpriv) and to raise the file-descriptor limit.
//
// The service is tursep2 from this build, run as the current user with a
// data and lock folder of its own; --service=PATH measures another build
// instead, --compare=PATH another build as well, in the same run;
// --seconds=N and --rate=N change the slow-request flood, and --padding=N
// pads each of its requests with a member of N bytes that the service does
// not read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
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
int g_foreign_rate = 20000;  // datagrams a second, all sockets together; 0: as fast as it goes
uint16_t g_foreign_port = 0;  // set in the other user's process of ForeignSocketFlood

const std::string kKeepalive = "{\"req\":\"keepalive\"}";
const std::string kKeepaliveReply = "{\"req\":\"keepalive\"}\n";

// Starts `args` with `env` (and the output to `output`); its process id, or
// -1.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env,
            const std::string& output = "/dev/null") {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for one run, removed at the end.
class Scratch {
 public:
  Scratch() {
    char folder_template[] = "/tmp/zelpra-flood-XXXXXX";
    folder_ = mkdtemp(folder_template) ? folder_template : "/tmp";
  }
  ~Scratch() { std::system(("rm -rf " + folder_).c_str()); }
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
};

// The simulated pen on a socket in `folder`, killed when this ends.
class Pen {
 public:
  explicit Pen(const std::string& folder) : socket_(folder + "/pen.sock") {
    const std::string output = folder + "/pensim.out";
    pid_ = spawn({std::string(ZELPRA_BIN_DIR) + "/pensim", "--socket", socket_, "--serial",
                  "BENCH-PEN"},
                 {"PATH=/usr/bin:/bin"}, output);
    for (int i = 0; i < 200 && file_text(output).find("listening") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
    }
  }
  ~Pen() { end_process(pid_); }
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The service under measurement, killed when this ends.
class Service {
 public:
  Service(const std::string& program, uint16_t server_port, uint16_t client_port,
          const std::string& pen_socket = "") {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + scratch_.path(),
                                    "XDG_RUNTIME_DIR=" + scratch_.path(), "PATH=/usr/bin:/bin"};
    if (!pen_socket.empty()) env.push_back("ZELPRA_PENSIM=" + pen_socket);
    pid_ = spawn({program, std::to_string(server_port), std::to_string(client_port), "0"}, env);
  }
  ~Service() { end_process(pid_); }
  bool started() const { return pid_ > 0; }
  // Whether the process has ended (and is reaped).
  bool ended() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -pid_;
    return pid_ < 0;
  }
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
  Scratch scratch_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// Keep-alives sent one at a time: each waits for its answer (or gives up
// after a second) before the next goes, so that every answer belongs to
// the one keep-alive in flight and a lost one shifts no other's time.
class KeepaliveLog {
 public:
  void sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    in_flight_ = true;
    sent_at_ = Clock::now();
    ++sent_;
  }
  void answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_flight_) return;  // a late answer to one given up on
    latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_at_).count());
    in_flight_ = false;
    changed_.notify_all();
  }
  // Waits for the answer to the keep-alive in flight; after a second it
  // counts as unanswered.
  void wait_answer() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 1s, [&] { return !in_flight_; });
    in_flight_ = false;
  }
  size_t sent_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // Answer times in milliseconds, sorted.
  std::vector<double> latencies_ms() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> sorted = latencies_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool in_flight_ = false;
  Clock::time_point sent_at_;
  size_t sent_ = 0;
  std::vector<double> latencies_;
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

// Runs `flood` on this thread while a keep-alive goes from `client` to the
// service every 100 ms (or as soon as the one before was answered, or given
// up on after a second), and fills the keep-alive counters. `other` sees every other datagram that
// reaches the client.
void measure_keepalives(benchmark::State& state, const LoopbackUdp& client, uint16_t server_port,
                        const std::function<void()>& flood,
                        const std::function<void(const std::string&)>& other = {}) {
  KeepaliveLog keepalives;
  std::atomic<bool> flooding{true}, receiving{true};
  std::thread receiver([&] {
    while (receiving) {
      const auto reply = client.receive(50ms);
      if (!reply) continue;
      if (*reply == kKeepaliveReply) {
        keepalives.answered();
      } else if (other) {
        other(*reply);
      }
    }
  });
  std::thread pinger([&] {
    for (auto next = Clock::now(); flooding; next += 100ms) {
      std::this_thread::sleep_until(next);
      keepalives.sent();
      client.send_to(server_port, kKeepalive);
      keepalives.wait_answer();
    }
  });
  flood();
  flooding = false;
  pinger.join();
  receiving = false;
  receiver.join();

  const std::vector<double> latencies = keepalives.latencies_ms();
  state.counters["keepalives_sent"] = static_cast<double>(keepalives.sent_count());
  state.counters["keepalive_unanswered"] =
      static_cast<double>(keepalives.sent_count() - latencies.size());
  state.counters["keepalive_max_ms"] = latencies.empty() ? -1 : latencies.back();
  state.counters["keepalive_p99_ms"] =
      latencies.empty() ? -1 : latencies[latencies.size() * 99 / 100];
}

// Sends `request` `rate` times a second for `seconds` from `client`.
void send_at_rate(const LoopbackUdp& client, uint16_t server_port, const std::string& request,
                  int rate, int seconds) {
  const auto start = Clock::now();
  const long total = static_cast<long>(rate) * seconds;
  for (long i = 0; i < total; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
    client.send_to(server_port, request);
  }
}

// A client socket with room for a flood of answers.
std::unique_ptr<LoopbackUdp> bound_client(benchmark::State& state) {
  auto client = std::make_unique<LoopbackUdp>();
  std::string error;
  if (!client->bind(0, &error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  const int room = 8 << 20;
  setsockopt(client->fd(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
  setsockopt(client->fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  return client;
}

bool service_answers(benchmark::State& state, const Service& service, const LoopbackUdp& client,
                     uint16_t server_port) {
  if (service.started() && wait_until_answering(client, server_port)) {
    while (client.receive(200ms)) {
    }
    return true;
  }
  state.SkipWithError("the service does not answer");
  return false;
}

void slow_request_flood(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    const std::unique_ptr<LoopbackUdp> client = bound_client(state);
    if (!client) return;
    const uint16_t server_port = free_port();
    Service service(program, server_port, client->port());
    if (!service_answers(state, service, *client, server_port)) return;
    const double rss_before = service.peak_rss_mb();
    const std::string request =
        g_padding > 0 ? "{\"req\":\"ota_version_check\",\"data\":{\"padding\":\"" +
                            std::string(g_padding, 'x') + "\"}}"
                      : "{\"req\":\"ota_version_check\"}";
    measure_keepalives(state, *client, server_port,
                       [&] { send_at_rate(*client, server_port, request, g_rate, g_seconds); });
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_rss_MB"] = service.peak_rss_mb();
  }
}

void dev_status_flood(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    const std::unique_ptr<LoopbackUdp> client = bound_client(state);
    if (!client) return;
    const uint16_t server_port = free_port();
    Scratch scratch;
    Pen pen(scratch.path());
    Service service(program, server_port, client->port(), pen.socket());
    if (!service_answers(state, service, *client, server_port)) return;
    // Each dev_status then writes a command to the dongle.
    bool linked = false;
    for (int i = 0; i < 100 && !linked; ++i) {
      const auto message = client->receive(100ms);
      linked = message && message->find("BENCH-PEN") != std::string::npos;
    }
    if (!linked) {
      state.SkipWithError("the simulated pen did not come up");
      return;
    }
    std::atomic<long> statuses{0};
    measure_keepalives(
        state, *client, server_port,
        [&] { send_at_rate(*client, server_port, "{\"req\":\"dev_status\"}", 3000, 20); },
        [&](const std::string& message) {
          if (message.find("hck_dev_status") != std::string::npos) ++statuses;
        });
    state.counters["dev_status_answers"] = static_cast<double>(statuses);
    state.counters["service_ended"] = service.ended() ? 1 : 0;
  }
}

constexpr int kForeignSockets = 19500;
constexpr int kForeignSeconds = 20;

// The other user's side of ForeignSocketFlood: kForeignSockets sockets on
// 127.0.0.1, sending "dev_status" to `port` in turn, g_foreign_rate a
// second, for kForeignSeconds. Prints "ready" once they are bound and
// "sent N" at the end.
int run_foreign_sockets(uint16_t port) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> sockets;
  for (int i = 0; i < kForeignSockets; ++i) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      std::printf("only %d sockets: %s\n", i, std::strerror(errno));
      return 1;
    }
    sockets.push_back(fd);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(500ms);
  const std::string request = "{\"req\":\"dev_status\"}";
  const auto start = Clock::now(), end = start + std::chrono::seconds(kForeignSeconds);
  long sent = 0;
  for (size_t next = 0; Clock::now() < end; next = (next + 1) % sockets.size(), ++sent) {
    if (g_foreign_rate > 0) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1000000L / g_foreign_rate));
    }
    send(sockets[next], request.data(), request.size(), 0);
  }
  std::printf("sent %ld\n", sent);
  return 0;
}

void foreign_socket_flood(benchmark::State& state, const std::string& program) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    state.SkipWithError("needs root and setpriv: the sockets are another user's (nobody)");
    return;
  }
  // Inherited by the other user's process, which cannot raise it itself.
  const rlim_t wanted = kForeignSockets + 256;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < wanted) {
    limit.rlim_cur = limit.rlim_max = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      state.SkipWithError("cannot raise the file-descriptor limit");
      return;
    }
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
  for (auto _ : state) {
    const std::unique_ptr<LoopbackUdp> client = bound_client(state);
    if (!client) return;
    const uint16_t server_port = free_port();
    Service service(program, server_port, client->port());
    if (!service_answers(state, service, *client, server_port)) return;
    Scratch scratch;
    const std::string output = scratch.path() + "/foreign.out";
    chmod(scratch.path().c_str(), 0777);
    const pid_t foreign = spawn(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self,
         "--foreign-sockets=" + std::to_string(server_port),
         "--foreign-rate=" + std::to_string(g_foreign_rate)},
        {"PATH=/usr/bin:/bin"}, output);
    for (int i = 0; i < 600 && file_text(output).find("ready") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    if (file_text(output).find("ready") == std::string::npos) {
      end_process(foreign);
      state.SkipWithError(("the other user's sockets did not open: " + file_text(output)).c_str());
      return;
    }
    std::atomic<long> answered{0};
    measure_keepalives(
        state, *client, server_port, [&] { waitpid(foreign, nullptr, 0); },
        [&](const std::string& message) {
          if (message.find("hck_dev_status") != std::string::npos) ++answered;
        });
    const std::string out = file_text(output);
    const size_t sent = out.find("sent ");
    state.counters["foreign_sent"] = sent == std::string::npos ? -1 : std::atof(out.c_str() + sent + 5);
    state.counters["foreign_answered"] = static_cast<double>(answered);
    state.counters["service_ended"] = service.ended() ? 1 : 0;
  }
}

void register_flood(const std::string& name,
                    void (*flood)(benchmark::State&, const std::string&),
                    const std::string& program) {
  benchmark::RegisterBenchmark(name.c_str(), flood, program)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

void register_floods(const std::string& who, const std::string& program) {
  register_flood("SlowRequestFlood/" + who, slow_request_flood, program);
  register_flood("DevStatusFlood/" + who, dev_status_flood, program);
  register_flood("ForeignSocketFlood/" + who, foreign_socket_flood, program);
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
    } else if (arg.rfind("--foreign-rate=", 0) == 0) {
      g_foreign_rate = std::max(0, std::atoi(arg.c_str() + 15));
    } else if (arg.rfind("--foreign-sockets=", 0) == 0) {
      g_foreign_port = static_cast<uint16_t>(std::atoi(arg.c_str() + 18));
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
  if (g_foreign_port != 0) return run_foreign_sockets(g_foreign_port);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_floods("service", g_service);
  if (!g_compared.empty()) register_floods("compared", g_compared);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
