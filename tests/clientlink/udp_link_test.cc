#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clientlink/client_sender.h"
#include "clientlink/udp_server.h"
#include "events/event_hub.h"
#include "log/log_sink.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// Collects the requests raised on the hub.
class RequestRecorder {
 public:
  explicit RequestRecorder(EventHub& hub = event_hub()) : hub_(hub) {
    hub_.udp_event += Poco::delegate(this, &RequestRecorder::on);
  }
  ~RequestRecorder() { hub_.udp_event -= Poco::delegate(this, &RequestRecorder::on); }

  void on(const void*, UDPEventArgs& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(args.req + "/" + std::to_string(args.kind));
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 3s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  EventHub& hub_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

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

TEST(UDPServer, RaisesEveryParsedRequestAndSkipsBadDatagrams) {
  EventHub hub;
  RequestRecorder recorder(hub);
  UDPServer server(0, hub);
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
    client.send_to(server.bound_port(), text);
  }
  const std::vector<std::string> raised = recorder.wait_for(4);
  ASSERT_NE(std::find(raised.begin(), raised.end(), "rec_time/8"), raised.end());
  hub.wait_idle();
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
