#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "clientlink/message_names.h"
#include "service/main_controller.h"
#include "tests/device/usb_api_test_support.h"
#include "tests/service/controller_rig.h"
#include "tests/service/log_capture.h"
#include "tests/support/request_gate.h"
#include "tests/support/test_env.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// Counts the requests raised on a hub.
class RequestCounter {
 public:
  explicit RequestCounter(EventHub& hub) : hub_(hub) {
    hub_.udp_event += Poco::delegate(this, &RequestCounter::on);
  }
  ~RequestCounter() { hub_.udp_event -= Poco::delegate(this, &RequestCounter::on); }
  void on(const void*, UDPEventArgs&) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return count_ >= count; });
  }

 private:
  EventHub& hub_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Polls `done` until it holds; false when it does not within 5 s.
template <class Done>
bool wait_until(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int count_replies(const UdpPeer& client, const std::string& expected, int wanted) {
  int replies = 0;
  while (replies < wanted) {
    auto reply = client.receive(5s);
    if (!reply) break;
    if (*reply == expected) ++replies;
  }
  return replies;
}

// The bytes the connection writes for a command with one data byte.
FakeHid::Bytes command_wire(uint8_t code, uint8_t length, uint8_t first) {
  FakeHid::Bytes wire(kOutputReportSize, 0);
  wire[1] = code;
  wire[2] = length;
  wire[3] = first;
  return wire;
}

FakeHid::Bytes version_report(uint8_t component, const std::string& name) {
  std::vector<uint8_t> payload = {component};
  payload.insert(payload.end(), name.begin(), name.end());
  return input_report(2, payload);
}

}  // namespace

TEST(MainController, AnswersKeepaliveAndIgnoresBadOrUnknownRequests) {
  ControllerRig rig;
  rig.controller.start();
  ASSERT_NE(rig.controller.listening_port(), 0);
  EXPECT_TRUE(rig.env.programs().empty()) << "no effect ended by name";

  for (const char* text : {"{\"req\":\"Keepalive\"}", "{\"id\":1}", "{not json", "[]",
                           "{\"req\":\"keepalive\",\"id\":\"x\"}", "{\"req\":\"no_such\"}"}) {
    rig.send(text);
  }
  rig.send("{\"req\":\"keepalive\"}");
  EXPECT_EQ(rig.receive(), "{\"req\":\"keepalive\"}\n");
  EXPECT_TRUE(rig.nothing_more());
}

// Slow requests beyond what the handlers can take neither pile up without
// bound nor hold up a keep-alive.
TEST(MainController, KeepalivesAreAnsweredWhileSlowRequestsFloodTheHandlers) {
  LogCapture log;
  ControllerRig rig;
  RequestGate slow(rig.hub, kReqStartRecorder);
  rig.controller.start();

  for (int i = 0; i < 400; ++i) rig.send("{\"req\":\"start_recorder\"}");
  ASSERT_TRUE(slow.wait_held(8));
  std::thread sender([&] {
    for (int i = 0; i < 500; ++i) rig.send("{\"req\":\"keepalive\"}");
  });
  EXPECT_EQ(count_replies(rig.client, "{\"req\":\"keepalive\"}\n", 500), 500);
  sender.join();
  const auto lines = log.lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.rfind("Too many requests waiting: dropped the oldest", 0) == 0;
                         }),
            lines.end());
}

TEST(MainController, SilentClientRebuildsServerAfterOneCheckAndExitsWith113AfterTwo) {
  LogCapture log;
  ControllerRig rig;
  rig.controller.start();

  rig.controller.check_keepalive();  // the start counts as a request
  EXPECT_EQ(rig.env.wait_exit(0ms), -1);
  EXPECT_EQ(log.index_of("keepalive timeout"), -1);
  rig.controller.check_keepalive();
  EXPECT_EQ(rig.env.wait_exit(0ms), -1);
  rig.controller.check_keepalive();
  EXPECT_EQ(rig.env.wait_exit(0ms), 113);

  const int timeout1 = log.index_of("keepalive timeout");
  const int timeout2 = log.index_of("keepalive timeout2");
  ASSERT_GE(timeout1, 0);
  ASSERT_GT(timeout2, timeout1);
  // Between the two silent checks the server was started once more.
  const auto lines = log.lines();
  int starts = 0;
  for (int i = timeout1; i < timeout2; ++i) {
    starts += lines[i].rfind("Starting UDP server, host: 127.0.0.1:", 0) == 0;
  }
  EXPECT_EQ(starts, 1);
  // ... and it answers.
  rig.send("{\"req\":\"keepalive\"}");
  EXPECT_EQ(rig.receive(), "{\"req\":\"keepalive\"}\n");
}

TEST(MainController, ClientThatKeepsTalkingIsNeverCutOff) {
  ControllerRig rig;
  RequestCounter requests(rig.hub);
  rig.controller.start();
  for (int period = 1; period <= 10; ++period) {
    // Any request counts, known or not.
    rig.send("{\"req\":\"rec_time_unknown\"}");
    ASSERT_TRUE(requests.wait_for(period));
    rig.hub.wait_idle();
    rig.controller.check_keepalive();
  }
  EXPECT_EQ(rig.env.wait_exit(0ms), -1);
}

TEST(MainController, TranscriptionResultCarriesTheRecorderDuration) {
  ControllerRig rig;
  rig.controller.start();

  RtasrEventArgs args;
  args.kind = 0;
  args.text = "hello";
  EventHub::raise(rig.hub.rtasr_event, args);
  EXPECT_EQ(rig.receive(), "{\"data\":{\"result\":\"hello\",\"time\":0},\"req\":\"rtasr_result\"}\n");
  // Kind 2 while nothing records sends nothing.
  args.kind = 2;
  EventHub::raise(rig.hub.rtasr_event, args);
  EXPECT_TRUE(rig.nothing_more());
}

TEST(MainController, ComponentCallbacksBecomeClientMessages) {
  ControllerRig rig;
  rig.controller.on_console_event(2, "");
  rig.controller.on_console_event(3, "");
  rig.controller.on_console_event(4, "turn on");
  rig.controller.on_console_event(9, "ignored");
  rig.controller.on_speech_segment(1500, "20261212101010123.jpg");
  const char* expected[] = {
      "{\"req\":\"start_orna\"}\n",
      "{\"req\":\"stop_orna\"}\n",
      "{\"data\":{\"result\":\"turn on\"},\"req\":\"orna_result\"}\n",
      "{\"data\":{\"img\":\"20261212101010123.jpg\",\"time\":1500},\"req\":\"vad_capture\"}\n",
  };
  for (const char* e : expected) EXPECT_EQ(rig.receive(), e);
  EXPECT_TRUE(rig.nothing_more());
}

TEST(MainController, VersionCheckAsksTheFourComponentsASecondApartAndAnswersTheHighest) {
  ControllerRig rig(true);
  FakeHid& dongle = rig.env.fake_hid();
  dongle.set_devices({{"/dev/hidraw0", true}});
  rig.controller.start();
  EXPECT_EQ(rig.receive(), "{\"data\":{\"sn\":\"\"},\"req\":\"hck_dev_arrival\"}\n");
  ASSERT_TRUE(dongle.wait_writes(1));  // the listener asks for the serial number

  rig.send("{\"req\":\"ota_version_check\"}");
  for (uint8_t component = 0; component < 4; ++component) {
    ASSERT_TRUE(dongle.wait_writes(2u + component));
    EXPECT_EQ(dongle.writes().back(), command_wire(2, 1, component));
    if (component == 3) break;
    // The next query waits for a second of the clock.
    ASSERT_TRUE(rig.env.wait_sleepers(1));
    rig.env.advance_ms(999);
    EXPECT_TRUE(rig.env.wait_sleepers(1, 0ms));
    EXPECT_EQ(dongle.writes().size(), 2u + component);
    rig.env.advance_ms(1);
  }

  // The highest version by text wins ("1.10" is below "1.3"); the title is
  // the name of the last report.
  for (const auto& [component, name] : std::vector<std::pair<uint8_t, std::string>>{
           {0, "MS_1.2.bin"}, {1, "SS_1.10.bin"}, {2, "MB_1.3.bin"}, {3, "SB_0.9.bin"}}) {
    dongle.push_read(version_report(component, name));
  }
  EXPECT_EQ(rig.receive(),
            "{\"data\":{\"title\":\"SB_0.9.bin\",\"version\":\"1.3\"},\"req\":\"hck_ota_version\"}\n");
  EXPECT_TRUE(rig.nothing_more());
}

// After "app_exit" the keep-alive rebuild used to bring back the UDP
// server alone: a client that came back got no device answers.
TEST(MainController, ClientBackAfterAppExitFindsTheWholeService) {
  ControllerRig rig(true);
  RequestCounter requests(rig.hub);
  FakeHid& dongle = rig.env.fake_hid();
  dongle.set_devices({{"/dev/hidraw0", true}});
  rig.controller.start();
  const std::string arrival = "{\"data\":{\"sn\":\"\"},\"req\":\"hck_dev_arrival\"}\n";
  EXPECT_EQ(rig.receive(), arrival);

  rig.send("{\"req\":\"app_exit\"}");
  ASSERT_TRUE(requests.wait_for(1));
  rig.hub.wait_idle();
  rig.controller.check_keepalive();  // "app_exit" itself was a request
  rig.controller.check_keepalive();  // silent: the link is rebuilt
  EXPECT_EQ(rig.receive(), arrival) << "the dongle's connection is up again";

  const size_t writes_before = dongle.writes().size();
  rig.send("{\"req\":\"dev_status\"}");
  ASSERT_TRUE(dongle.wait_writes(writes_before + 1));
  dongle.push_read(input_report(4, {77, 0}));  // the pen out of reach
  EXPECT_EQ(rig.receive(),
            "{\"data\":{\"battery\":77,\"recordState\":false,\"signal\":0},\"req\":\"hck_dev_status\"}\n");
  EXPECT_EQ(rig.env.wait_exit(0ms), -1);
}

TEST(MainController, RepeatedVersionCheckIsIgnoredWhileOneRuns) {
  LogCapture log;
  ControllerRig rig(true);
  FakeHid& dongle = rig.env.fake_hid();
  dongle.set_devices({{"/dev/hidraw0", true}});
  rig.controller.start();
  ASSERT_TRUE(dongle.wait_writes(1));  // the serial-number query

  // Lets a check that has written `written` commands so far ask all four
  // components, one clock-second apart.
  auto let_check_run = [&](size_t written, const std::function<void()>& meanwhile) {
    for (size_t component = 0; component < 4; ++component) {
      ASSERT_TRUE(dongle.wait_writes(written + component + 1));
      if (component == 3) break;
      ASSERT_TRUE(rig.env.wait_sleepers(1));
      if (component == 0) meanwhile();
      rig.env.advance_ms(1000);
    }
  };
  rig.send("{\"req\":\"ota_version_check\"}");
  let_check_run(1, [&] {
    rig.send("{\"req\":\"ota_version_check\"}");
    ASSERT_TRUE(wait_until([&] {
      return log.index_of("ota_version_check already in progress: ignored") >= 0;
    }));
  });
  rig.hub.wait_idle();
  EXPECT_EQ(dongle.writes().size(), 1u + 4u);

  // Once it is over, the next check runs.
  rig.send("{\"req\":\"ota_version_check\"}");
  let_check_run(5, [] {});
  rig.hub.wait_idle();
  EXPECT_EQ(dongle.writes().size(), 1u + 8u);
}

// A member of the wrong type no longer reads as 0: "type":"1" switched the
// drive off.
TEST(MainController, RequestWithAMemberOfTheWrongTypeIsIgnored) {
  ControllerRig rig(true);
  FakeHid& dongle = rig.env.fake_hid();
  dongle.set_devices({{"/dev/hidraw0", true}});
  rig.controller.start();
  ASSERT_TRUE(dongle.wait_writes(1));

  for (const char* data : {"{\"type\":\"1\"}", "{\"type\":true}", "{\"type\":0.5}", "\"1\"",
                           "[1]"}) {
    rig.send(std::string("{\"req\":\"cdrom_switch\",\"data\":") + data + "}");
  }
  rig.send("{\"req\":\"cdrom_switch\",\"data\":{\"type\":1.0}}");
  ASSERT_TRUE(dongle.wait_writes(2));
  rig.hub.wait_idle();
  EXPECT_EQ(dongle.writes().size(), 2u);
  EXPECT_EQ(dongle.writes().back(), command_wire(22, 1, 1));
}
