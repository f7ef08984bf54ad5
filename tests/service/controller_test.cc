#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clientlink/message_names.h"
#include "events/concurrent_delegate.h"
#include "events/event_hub.h"
#include "service/main_controller.h"
#include "tests/service/log_capture.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// Records the exit the controller asks for instead of ending the test.
struct ExitRecorder {
  std::mutex mutex;
  std::condition_variable called;
  int code = -1;

  ControllerTimings timings(long keepalive_ms) {
    ControllerTimings t;
    t.keepalive_period_ms = keepalive_ms;
    t.server_restart_pause_ms = 20;
    t.transcription_retry_pause_ms = 1;
    t.exit_process = [this](int c) {
      std::lock_guard<std::mutex> lock(mutex);
      if (code == -1) code = c;
      called.notify_all();
    };
    return t;
  }
  int wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    called.wait_for(lock, timeout, [&] { return code != -1; });
    return code;
  }
};

// A handler that holds every "start_recorder" request until released, like
// a request whose work takes a long time.
class SlowHandler {
 public:
  SlowHandler() { event_hub().udp_event += concurrent_delegate(this, &SlowHandler::on); }
  ~SlowHandler() {
    release();
    event_hub().udp_event -= concurrent_delegate(this, &SlowHandler::on);
  }
  void on(const void*, UDPEventArgs& args) {
    if (args.kind != kReqStartRecorder) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_blocked(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return blocked_ >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocked_ = 0;
  bool released_ = false;
};

int count_replies(const UdpPeer& client, const std::string& expected, int wanted) {
  int replies = 0;
  while (replies < wanted) {
    auto reply = client.receive(5s);
    if (!reply) break;
    if (*reply == expected) ++replies;
  }
  return replies;
}

}  // namespace

TEST(MainController, AnswersKeepaliveAndIgnoresBadOrUnknownRequests) {
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(30000));
  controller.start();
  const uint16_t port = controller.listening_port();
  ASSERT_NE(port, 0);

  for (const char* text : {"{\"req\":\"Keepalive\"}", "{\"id\":1}", "{not json", "[]",
                           "{\"req\":\"keepalive\",\"id\":\"x\"}", "{\"req\":\"no_such\"}"}) {
    client.send_to(port, text);
  }
  client.send_to(port, "{\"req\":\"keepalive\"}");
  EXPECT_EQ(client.receive(3s).value_or(""), "{\"req\":\"keepalive\"}\n");
  EXPECT_FALSE(client.receive(300ms).has_value());
}

TEST(MainController, BurstOfKeepalivesIsAnsweredWhileOtherHandlersAreBlocked) {
  SlowHandler slow;
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(30000));
  controller.start();
  const uint16_t port = controller.listening_port();

  for (int i = 0; i < 4; ++i) client.send_to(port, "{\"req\":\"start_recorder\"}");
  slow.wait_blocked(4);
  std::thread sender([&] {
    for (int i = 0; i < 500; ++i) client.send_to(port, "{\"req\":\"keepalive\"}");
  });
  EXPECT_EQ(count_replies(client, "{\"req\":\"keepalive\"}\n", 500), 500);
  sender.join();
}

TEST(MainController, SilentClientRebuildsServerAfterOneTickAndExitsWith113AfterTwo) {
  LogCapture log;
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(200));
  controller.start();

  EXPECT_EQ(exits.wait(5s), 113);
  const int timeout1 = log.index_of("keepalive timeout");
  const int timeout2 = log.index_of("keepalive timeout2");
  ASSERT_GE(timeout1, 0);
  ASSERT_GT(timeout2, timeout1);
  // Between the two silent ticks the server was started once more.
  const auto lines = log.lines();
  int starts = 0;
  for (int i = timeout1; i < timeout2; ++i) {
    starts += lines[i].rfind("Starting UDP server, host: 127.0.0.1:", 0) == 0;
  }
  EXPECT_EQ(starts, 1);
}

TEST(MainController, ClientThatKeepsTalkingIsNeverCutOff) {
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(150));
  controller.start();
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < end) {
    // Any request counts, known or not.
    client.send_to(controller.listening_port(), "{\"req\":\"rec_time_unknown\"}");
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_EQ(exits.wait(0ms), -1);
}

TEST(MainController, TranscriptionResultCarriesTheRecorderDuration) {
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(30000));
  controller.start();

  RtasrEventArgs args;
  args.kind = 0;
  args.text = "hello";
  EventHub::raise(event_hub().rtasr_event, args);
  EXPECT_EQ(client.receive(2s).value_or(""),
            "{\"data\":{\"result\":\"hello\",\"time\":0},\"req\":\"rtasr_result\"}\n");
  // Kind 2 while nothing records sends nothing.
  args.kind = 2;
  EventHub::raise(event_hub().rtasr_event, args);
  EXPECT_FALSE(client.receive(200ms).has_value());
}

TEST(MainController, ComponentCallbacksBecomeClientMessages) {
  UdpPeer client;
  ExitRecorder exits;
  MainController controller(0, client.port(), 0, exits.timings(30000));
  controller.on_console_event(2, "");
  controller.on_console_event(3, "");
  controller.on_console_event(4, "turn on");
  controller.on_console_event(9, "ignored");
  controller.on_speech_segment(1500, "20261212101010123.jpg");
  const char* expected[] = {
      "{\"req\":\"start_orna\"}\n",
      "{\"req\":\"stop_orna\"}\n",
      "{\"data\":{\"result\":\"turn on\"},\"req\":\"orna_result\"}\n",
      "{\"data\":{\"img\":\"20261212101010123.jpg\",\"time\":1500},\"req\":\"vad_capture\"}\n",
  };
  for (const char* e : expected) EXPECT_EQ(client.receive(2s).value_or(""), e);
  EXPECT_FALSE(client.receive(200ms).has_value());
}
