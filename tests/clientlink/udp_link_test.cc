#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clientlink/client_sender.h"
#include "clientlink/udp_server.h"
#include "events/event_hub.h"
#include "log/log_sink.h"
#include "tests/service/log_capture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_env.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// Collects the requests raised on the hub.
class RequestRecorder {
 public:
  // Subscribes on construction and unsubscribes in the destructor, so the hub is not left calling
  // a destroyed recorder. The default hub is the process-wide one.
  explicit RequestRecorder(EventHub& hub = event_hub()) : hub_(hub) {
    hub_.udp_event += Poco::delegate(this, &RequestRecorder::on);
  }
  ~RequestRecorder() { hub_.udp_event -= Poco::delegate(this, &RequestRecorder::on); }

  // Entries are "req/kind", e.g. "rec_time/8", so the tests check both the name and the kind found
  // for it. The mutex guards against the raising thread.
  void on(const void*, UDPEventArgs& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(args.req + "/" + std::to_string(args.kind));
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns after 3 s with whatever was seen, even if that is fewer than count, and leaves the
    // check to the caller.
    changed_.wait_for(lock, 3s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  EventHub& hub_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// The source port of the next datagram on `fd`, 0 when none comes.
uint16_t source_port_of_next(int fd) {
  timeval timeout{2, 0};
  // A 2 s receive time-out makes a missing datagram give 0 instead of blocking forever.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buffer[512];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) {
    return 0;
  }
  return ntohs(from.sin_port);
}

}  // namespace

TEST(SendToClient, SendsCompactJsonEndedByOneLineFeed) {
  UdpPeer client;
  set_client_port(client.port());
  send_to_client(client_message("keepalive"));
  EXPECT_EQ(client.receive(2s).value_or(""), "{\"req\":\"keepalive\"}\n");

  Json::Value data;
  data["battery"] = 80;
  data["recordState"] = false;
  send_to_client(client_message("hck_dev_status", data));
  EXPECT_EQ(client.receive(2s).value_or(""),
            "{\"data\":{\"battery\":80,\"recordState\":false},\"req\":\"hck_dev_status\"}\n");
}

TEST(SendToClient, EveryMessageLeavesFromTheSameSocket) {
  LoopbackUdp client;
  std::string error;
  ASSERT_TRUE(client.bind(0, &error)) << error;
  set_client_port(client.port());
  std::vector<uint16_t> sources;
  for (int i = 0; i < 3; ++i) {
    send_to_client(client_message("keepalive"));
    sources.push_back(source_port_of_next(client.fd()));
  }
  std::thread([] { send_to_client(client_message("rec_time")); }).join();
  sources.push_back(source_port_of_next(client.fd()));
  ASSERT_NE(sources[0], 0);
  EXPECT_EQ(sources, std::vector<uint16_t>(4, sources[0]));
}

TEST(UDPServer, RaisesEveryParsedRequestAndSkipsBadDatagrams) {
  TestEnv env;
  EventHub hub;
  RequestRecorder recorder(hub);
  UDPServer server(0, hub, env);
  EXPECT_EQ(server.state(), UDPServer::kCreated);
  server.start();
  ASSERT_NE(server.bound_port(), 0);
  UdpPeer client;
  // The last request is a sentinel: datagrams are taken in order, so once it
  // has been raised and the hub is idle, everything before it has been
  // raised or dropped.
  for (const char* text : {"{\"req\":\"keepalive\"}", "[1]", "oops", "{\"req\":\"Keepalive\"}",
                           "{\"id\":\"x\"}", "{\"req\":\"app_exit\",\"id\":1}",
                           "{\"req\":\"rec_time\"}"}) {
    // Of these datagrams, the array, "oops" and the one with a string id are dropped. "Keepalive"
    // is raised as unknown (999), and the others are raised with kinds 7, 9 and 8.
    client.send_to(server.bound_port(), text);
  }
  const std::vector<std::string> raised = recorder.wait_for(4);
  ASSERT_NE(std::find(raised.begin(), raised.end(), "rec_time/8"), raised.end());
  hub.wait_idle();
  // Read again once the hub is idle, then sorted, since handlers may finish in a different order
  // from the datagrams.
  std::vector<std::string> seen = recorder.wait_for(4);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Keepalive/999", "app_exit/9", "keepalive/7",
                                            "rec_time/8"}));
}

TEST(UDPServer, RestartsOnTheSamePortAndStartsOnlyOneThread) {
  RequestRecorder recorder;
  UDPServer server(free_udp_port());
  server.start();
  const uint16_t port = server.bound_port();
  server.start();  // already running: nothing new
  EXPECT_EQ(server.bound_port(), port);

  testing::internal::CaptureStdout();
  const auto before = std::chrono::steady_clock::now();
  // stop must return within 2 s and print the socket-release line to stdout. A later start binds
  // the same port, and requests flow again.
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "stop waits for the receive time-out";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Server Socketreleased\n");
  EXPECT_EQ(server.state(), UDPServer::kStopped);

  server.start();
  EXPECT_EQ(server.bound_port(), port);
  UdpPeer client;
  client.send_to(port, "{\"req\":\"keepalive\"}");
  EXPECT_EQ(recorder.wait_for(1).size(), 1u);
}

TEST(UDPServer, BindsLoopbackOnlyAndLogsTheAddress) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  log_sink().install(
      [&](int, const std::string& text) {
        std::lock_guard<std::mutex> lock(lines_mutex);
        lines.push_back(text);
      },
      nullptr);
  UDPServer server(0);
  server.start();
  log_sink().install(nullptr, nullptr);

  char expected_local[32];
  std::snprintf(expected_local, sizeof expected_local, "0100007F:%04X", server.bound_port());
  EXPECT_NE(read_file("/proc/net/udp").find(expected_local), std::string::npos);
  const std::string line =
      "Starting UDP server, host: 127.0.0.1:" + std::to_string(server.bound_port()) + "\n";
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
}

TEST(UDPServer, APortThatCannotBeBoundEndsTheProcess) {
  UdpPeer taken;
  TestEnv env;
  EventHub hub;
  UDPServer server(taken.port(), hub, env);
  LogCapture log;
  testing::internal::CaptureStderr();
  // The port held by taken makes the bind fail. start returns -1 and writes one line with the
  // system's reason to both stderr and the log. It also leaves kExitCannotListen with TestEnv,
  // which wait_exit(0ms) reads without waiting.
  EXPECT_EQ(server.start(), -1);
  const std::string line = "Cannot listen for the client on 127.0.0.1:" +
                           std::to_string(taken.port()) + ": Address already in use\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(env.wait_exit(0ms), kExitCannotListen);
  EXPECT_EQ(server.state(), UDPServer::kStopped);
  EXPECT_EQ(log.lines(), std::vector<std::string>{line});
}

// A datagram line feeds cannot turn into log lines of their own, and a big
// one costs the log a short line.
TEST(UDPServer, LogsABadDatagramAsOneShortEscapedLine) {
  TestEnv env;
  EventHub hub;
  UDPServer server(0, hub, env);
  LogCapture log;
  server.start();
  UdpPeer client;
  // The text has 40 bytes before the A's and 50040 bytes in all. The excerpt keeps 200 of its
  // bytes (the 40 plus 160 A's), shows each line feed as \n, and then gives the full length.
  client.send_to(server.bound_port(),
                 "x\n2026-01-01 00:00:00 [ERR] forged line\n" + std::string(50000, 'A'));
  // The recorder subscribes only now, so just the sentinel is counted. The bad datagram, sent
  // earlier, is taken first.
  RequestRecorder recorder(hub);
  client.send_to(server.bound_port(), "{\"req\":\"rec_time\"}");  // sentinel
  ASSERT_EQ(recorder.wait_for(1).size(), 1u);
  std::vector<std::string> errors;
  for (const std::string& line : log.lines()) {
    if (line.rfind("Parse message error:", 0) == 0) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Parse message error:x\\n2026-01-01 00:00:00 [ERR] forged line\\n" +
                           std::string(160, 'A') + "...(50040 bytes)\n");
}

// Another user of the machine must not drive the service. The stranger's
// socket stays open while it is looked at, so it is its owner that gets
// it dropped.
TEST(UDPServer, DropsDatagramsFromAnotherUsersSocket) {
  // setpriv needs root to switch the child to nobody and nogroup.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as the user nobody";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/setpriv";
  TestEnv env;
  EventHub hub;
  RequestRecorder recorder(hub);
  UDPServer server(0, hub, env);
  LogCapture log;
  server.start();
  const std::string port = std::to_string(server.bound_port());
  // Bash's /dev/udp redirection opens a socket on fd 3 and sends the request through it. The sleep
  // keeps that socket open, so the server still finds its owner when it looks the port up.
  ChildProcess stranger(
      {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "bash", "-c",
       "exec 3>/dev/udp/127.0.0.1/" + port +
           " && printf %s '{\"req\":\"app_exit\"}' >&3 && echo sent && sleep 10"},
      {});
  ASSERT_TRUE(stranger.wait_for_output("sent", 10s)) << stranger.err();
  UdpPeer client;
  client.send_to(server.bound_port(), "{\"req\":\"rec_time\"}");
  ASSERT_EQ(recorder.wait_for(1).size(), 1u);
  hub.wait_idle();
  // Only the sentinel is raised; the stranger's app_exit is dropped.
  EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{"rec_time/8"});
  const std::vector<std::string> lines = log.lines();
  // The drop line names the stranger's user id, which this test expects to be 65534 for nobody.
  const auto dropped = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("its socket belongs to user 65534") != std::string::npos;
  });
  EXPECT_NE(dropped, lines.end());
}
