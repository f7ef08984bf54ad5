/*
 * Tests how device-change notices are judged and handled: is_pen_dongle decides from a device name
 * alone, and handle_device_change raises a HID event on the hub for dongle arrivals and removals.
 * HidRecorder listens on the hub and, at each raise, notes the raising thread, the log lines
 * written so far and the closes the ClosedChannel has counted. This lets the test check the order
 * of steps: the raise happens on the caller's thread before its own log line, and a removal closes
 * the serial port once, after the raise.
 */
#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <thread>

#include "events/event_hub.h"
#include "log/log_escape.h"
#include "service/device_change.h"
#include "tests/service/log_capture.h"

using platform::DeviceChange;

namespace {

// One raise as the listener saw it, with log lines and port closes counted at that moment so the
// test can order the raise against logging and closing.
struct Raised {
  int kind;
  std::thread::id thread;
  int log_lines_before;
  int closes_before;
};

// A serial channel that only counts how often it is closed.
class ClosedChannel final : public ITovinCDCApi {
 public:
  // Only close_port has an effect here; every other member returns a fixed value.
  Enqueued enqueue_waiter(CdcWaiter*) override { return Enqueued::kBusy; }
  void release_owner() override {}
  int open_port() override { return -1; }
  int read(uint8_t*, size_t) override { return -1; }
  int write(const uint8_t*, size_t) override { return -1; }
  int close_port() override {
    ++closes;
    return 0;
  }
  uint8_t next_sequence() override { return 0; }
  uint32_t now_ms() override { return 0; }
  int closes = 0;
};

// Unsubscribes in its destructor, so it must be destroyed before the hub it listens on.
class HidRecorder {
 public:
  HidRecorder(EventHub& hub, const LogCapture& log, const ClosedChannel& cdc)
      : hub_(hub), log_(log), cdc_(cdc) {
    hub_.hid_event += Poco::delegate(this, &HidRecorder::on);
  }
  ~HidRecorder() { hub_.hid_event -= Poco::delegate(this, &HidRecorder::on); }
  void on(const void*, HIDEventArgs& args) {
    raised.push_back({args.kind, std::this_thread::get_id(),
                      static_cast<int>(log_.lines().size()), cdc_.closes});
  }
  std::vector<Raised> raised;

 private:
  EventHub& hub_;
  const LogCapture& log_;
  const ClosedChannel& cdc_;
};

const char* const kDongle =
    "\\\\?\\USB#VID_28E9&PID_038C#0001#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";

}  // namespace

// Both ids must appear, in either order and in upper case: a lower-case "vid_28e9" or "28e9"
// fails, as does the empty name.
TEST(DeviceChange, OnlyNamesWithBothIdsAreTheDongle) {
  struct Case {
    const char* name;
    bool dongle;
  } cases[] = {
      {kDongle, true},
      {"VID_28E9&PID_038C", true},
      {"PID_038C...VID_28E9", true},
      {"\\\\?\\USB#VID_28E9&PID_0001#x#{guid}", false},
      {"\\\\?\\USB#VID_1234&PID_038C#x#{guid}", false},
      {"\\\\?\\USB#vid_28e9&pid_038c#x#{guid}", false},
      {"\\\\?\\USB#VID_28e9&PID_038C#x#{guid}", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_pen_dongle(c.name), c.dongle) << c.name;
}

TEST(DeviceChange, RaisesArrivalAndRemovalSynchronouslyBeforeLoggingAndClosingThePort) {
  LogCapture log;
  EventHub hub;
  ClosedChannel cdc;
  HidRecorder recorder(hub, log, cdc);
  handle_device_change({DeviceChange::Kind::kArrival, kDongle}, hub, cdc);
  handle_device_change({DeviceChange::Kind::kRemoval, kDongle}, hub, cdc);
  // A name with another product id and an empty name raise nothing, so only two events are
  // recorded.
  handle_device_change({DeviceChange::Kind::kArrival, "\\\\?\\USB#VID_28E9&PID_0001#x"}, hub, cdc);
  handle_device_change({DeviceChange::Kind::kRemoval, ""}, hub, cdc);

  ASSERT_EQ(recorder.raised.size(), 2u);
  EXPECT_EQ(recorder.raised[0].kind, 250);
  EXPECT_EQ(recorder.raised[1].kind, 251);
  for (const Raised& r : recorder.raised) EXPECT_EQ(r.thread, std::this_thread::get_id());
  // Each event is handled before its own log line is written.
  EXPECT_EQ(recorder.raised[0].log_lines_before, 0);
  EXPECT_EQ(recorder.raised[1].log_lines_before, 1);
  // The removal closes the serial port once, after it has been handled.
  EXPECT_EQ(recorder.raised[1].closes_before, 0);
  EXPECT_EQ(cdc.closes, 1);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{finished_log_line(std::string("usb arrival") + kDongle),
                                      "usb remove\n"}));
}
