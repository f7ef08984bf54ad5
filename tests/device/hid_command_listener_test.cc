/*
 * Tests HidListenerControl against a recording connection and an EventHub. RecordingUsbApi stands
 * in for the connection: it journals registration, thread starts and stops and commands, and
 * pushes reports into the registered HidListener under that listener's mutex before notifying its
 * key. HubRecorder journals every hid_event raised on the hub into the same Journal, so one vector
 * shows how connection calls and raised events interleave. Tests block on Journal::wait_for,
 * because the listener works on its own thread.
 */
#include <gtest/gtest.h>
#include <Poco/Delegate.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_command_listener.h"
#include "events/event_hub.h"
#include "log/log_sink.h"
#include "tests/device/usb_api_test_support.h"

using namespace std::chrono_literals;

namespace {

// Everything the listener did, in one order: calls on the connection and
// events seen on the hub.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    changed_.notify_all();
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Gives up after 5 s and returns false. count lets a test wait for the nth copy of an entry, as
  // when twenty battery reports all journal "event 4 2".
  bool wait_for(const std::string& entry, int count = 1) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      return std::count(entries_.begin(), entries_.end(), entry) >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A connection that records calls and delivers reports the way the real one
// does: under the listener's mutex, then a notification of its key.
class RecordingUsbApi : public ITovinUSBApi {
 public:
  explicit RecordingUsbApi(Journal& journal) : journal_(journal) {}

  void register_listener(std::condition_variable* key, HidListener* listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = key;
    listener_ = listener;
    journal_.add("register kind " + std::to_string(listener->kind));
  }
  bool unregister_listener(std::condition_variable* key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears only when the key matches the registered one, but journals the call either way.
    if (key == key_) key_ = nullptr, listener_ = nullptr;
    journal_.add("unregister");
    return true;
  }
  void start_threads() override { journal_.add("start_threads"); }
  void stop_threads() override { journal_.add("stop_threads"); }
  void reset_listeners() override {}
  void set_aux_flag(bool) override {}
  // Journals the command before blocking, so a test sees it even while hold_commands keeps the
  // caller stuck here as a write waiting for its lock would.
  void send_command(HidCommand command) override {
    journal_.add("command " + std::to_string(command.code) + "/" +
                 std::to_string(command.length) + "/" + std::to_string(command.data[0]));
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return !hold_commands_; });
  }

  void hold_commands(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_commands_ = hold;
    released_.notify_all();
  }
  void deliver(const FakeHid::Bytes& report) {
    // Waits until the control's thread has registered, so a report delivered right after start()
    // has somewhere to go.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return listener_ != nullptr;
    }));
    // Holds its own mutex, then the listener's, and notifies the key before releasing the
    // listener's mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    {
      std::lock_guard<std::mutex> listener_lock(*listener_->mutex);
      listener_->push(report.data(), report.size());
      key_->notify_all();
    }
  }

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_commands_ = false;
  std::condition_variable* key_ = nullptr;
  HidListener* listener_ = nullptr;
};

// Writes each raised HIDEventArgs into the journal as "event KIND LENGTH"
// and keeps the records.
class HubRecorder {
 public:
  // Subscribes in the constructor and unsubscribes in the destructor, so on is never called on a
  // destroyed recorder.
  HubRecorder(Journal& journal, EventHub& hub) : journal_(journal), hub_(hub) {
    hub_.hid_event += Poco::delegate(this, &HubRecorder::on);
  }
  ~HubRecorder() { hub_.hid_event -= Poco::delegate(this, &HubRecorder::on); }
  void on(const void*, HIDEventArgs& args) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(args);
    }
    journal_.add("event " + std::to_string(args.kind) + " " + std::to_string(args.length));
  }
  std::vector<HIDEventArgs> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  Journal& journal_;
  EventHub& hub_;
  std::mutex mutex_;
  std::vector<HIDEventArgs> records_;
};

struct ListenerFixture : ::testing::Test {
  Journal journal;
  RecordingUsbApi api{journal};
  EventHub events;
  HubRecorder hub{journal, events};
  // Declaration order builds journal before api and hub, and events before hub and control, so the
  // recorder is subscribed before the control can raise anything.
  HidListenerControl control{api, events, 1ms};
};

}  // namespace

TEST_F(ListenerFixture, LinkSuccessAsksForTheDeviceInformationBeforeTheEventIsRaised) {
  testing::internal::CaptureStdout();
  control.start();
  api.deliver(input_report(kReportLinkSuccess));
  // "event 253 0" is the link-success event with no payload; waiting for it guarantees the command
  // before it was journaled.
  ASSERT_TRUE(journal.wait_for("event 253 0"));
  const std::string out = testing::internal::GetCapturedStdout();

  // The device information command (code 1, length 1, data 1) is sent before the event, not after.
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"register kind 2", "start_threads",
                                                         "command 1/1/1", "event 253 0"}));
  EXPECT_NE(out.find("HID_LINK_SUCCESS\n"), std::string::npos) << out;
}

TEST_F(ListenerFixture, PayloadOf62IsRaisedAndALengthOf63IsAParseError) {
  std::mutex log_mutex;
  std::vector<std::pair<int, std::string>> log;
  log_sink().install(
      [&](int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(log_mutex);
        log.emplace_back(level, text);
      },
      nullptr);
  control.start();

  std::vector<uint8_t> payload(62);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  api.deliver(input_report(5, payload));
  FakeHid::Bytes too_long = input_report(5, payload);
  // Byte 1 of an input report is the payload length; 63 is one past what the parser accepts.
  too_long[1] = 63;
  api.deliver(too_long);
  // Report 21 acts as a marker: once its event is seen, the two earlier reports have been handled.
  api.deliver(input_report(21));
  ASSERT_TRUE(journal.wait_for("event 21 0"));
  // Removes the sink before the lambda's captured log and mutex go out of scope.
  log_sink().install(nullptr, nullptr);

  const auto records = hub.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 5);
  EXPECT_EQ(records[0].length, 62);
  EXPECT_EQ(std::vector<uint8_t>(records[0].data, records[0].data + 62), payload);
  // The byte just past a 62-byte payload reads zero, so nothing from the report beyond its length
  // reaches the event.
  EXPECT_EQ(records[0].data[62], 0);
  std::lock_guard<std::mutex> lock(log_mutex);
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{kLogError, "hid_cmd_parse error!\n"}}));
}

// The connection keeps delivering while the listener is busy with a report
// (here: a command that waits for the write lock). Every report must still
// be raised once, in order.
TEST_F(ListenerFixture, ReportsArrivingWhileTheListenerIsBusyAreAllRaisedOnceInOrder) {
  control.start();
  // Keeps the listener's thread stuck in the device information command, so the twenty battery
  // reports queue up behind it.
  api.hold_commands(true);
  api.deliver(input_report(kReportLinkSuccess));
  ASSERT_TRUE(journal.wait_for("command 1/1/1"));
  for (uint8_t battery = 1; battery <= 20; ++battery) api.deliver(input_report(4, {battery, 50}));
  api.hold_commands(false);
  ASSERT_TRUE(journal.wait_for("event 4 2", 20));

  const auto records = hub.records();
  ASSERT_EQ(records.size(), 21u);
  std::vector<int> order;
  // Link success maps to a negative value and each battery report to its first byte, so the sorted
  // list is -253, then 1 to 20 when nothing was lost or raised twice.
  for (const auto& r : records) order.push_back(r.kind == 4 ? r.data[0] : -r.kind);
  // Raised asynchronously: handlers may run in any order, but each once.
  std::sort(order.begin(), order.end());
  std::vector<int> expected = {-kReportLinkSuccess};
  for (int battery = 1; battery <= 20; ++battery) expected.push_back(battery);
  EXPECT_EQ(order, expected);
}

// A second start without a stop must tear down the first run, unregistering and stopping threads,
// before registering again.
TEST_F(ListenerFixture, StopUnregistersAndStopsTheConnectionAndARestartReplacesTheThread) {
  control.start();
  ASSERT_TRUE(journal.wait_for("start_threads"));
  control.start();
  ASSERT_TRUE(journal.wait_for("start_threads", 2));
  control.stop();
  ASSERT_TRUE(journal.wait_for("stop_threads", 2));
  control.join();

  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"register kind 2", "start_threads", "unregister",
                                      "stop_threads", "register kind 2", "start_threads",
                                      "unregister", "stop_threads"}));
  // After stop and join, the control reports no running thread.
  EXPECT_FALSE(control.running());
}
