// The connection ends the process when one of its locks starves; the test
// environment records the exit instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "device/usb_api.h"
#include "tests/device/test_listener.h"
#include "tests/device/usb_api_test_support.h"
#include "tests/service/log_capture.h"

// Holds the connection's internal locks, as a stuck party would.
struct UsbApiLocks {
  static std::mutex& general(usb_api& api) { return api.general_mutex_; }
  static std::mutex& queue(usb_api& api) { return api.queue_mutex_; }
};

TEST(UsbApiExit, ListenerRegistryBusyMoreThan100TimesEndsWith114) {
  LogCapture log;
  TestEnv env;
  env.fake_hid().set_devices({{"/dev/hidraw0", true}});
  usb_api api(env, quick_settings());
  {
    std::lock_guard<std::mutex> stuck(UsbApiLocks::general(api));
    api.start_threads();
    for (int i = 0; i < 30; ++i) env.fake_hid().push_read(input_report(4, {80, 50}));
    EXPECT_EQ(env.wait_exit(), 114);
  }
  api.stop_threads();
  EXPECT_GE(log.index_of("cannot notify!"), 0);
  EXPECT_GT(log.index_of("cannot notify! exit 114"), log.index_of("cannot notify!"));
}

TEST(UsbApiExit, AudioQueueBusyMoreThan100TimesEndsWith115) {
  LogCapture log;
  TestEnv env;
  env.fake_hid().set_devices({{"/dev/hidraw0", true}});
  TestListener audio(kListenerAudio);
  usb_api api(env, quick_settings());
  api.register_listener(&audio.cv, &audio.record);
  {
    std::lock_guard<std::mutex> stuck(UsbApiLocks::queue(api));
    api.start_threads();
    for (int i = 0; i < 30; ++i) env.fake_hid().push_read(input_report(kReportAudio, {1, 2, 3}));
    EXPECT_EQ(env.wait_exit(), 115);
  }
  api.stop_threads();
  EXPECT_GE(log.index_of("cannot read data_queue1! exit 115"), 0);
}

TEST(UsbApiExit, AWriteThatDoesNotReturnEndsWith117AndWritesNothing) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);
  api.start_threads();
  ASSERT_EQ(events.wait_for(1).size(), 1u);
  // A write that never completes keeps the write lock.
  fake.hold_writes(true);
  std::thread stuck([&] { api.send_command(make_hid_command(4, 0)); });
  ASSERT_TRUE(fake.wait_write_held());
  api.send_command(make_hid_command(5, 0));
  EXPECT_EQ(env.wait_exit(), 117);
  EXPECT_GE(log.index_of("write hid error! exit 117"), 0);
  fake.hold_writes(false);
  stuck.join();
  // Only the stuck command reached the device.
  ASSERT_EQ(fake.writes().size(), 1u);
  EXPECT_EQ(fake.writes()[0][1], 4);
  api.stop_threads();
}

// A burst of commands from many threads used to lose the race for the write
// lock ten times in a row and end the process with 117: each now waits its
// turn, and all of them reach the device in each sender's order.
TEST(UsbApiExit, ABurstOfCommandsWaitsItsTurnAndNeverEndsTheProcess) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  UsbApiSettings settings = quick_settings();
  settings.write_stuck_after = std::chrono::milliseconds(1500);
  usb_api api(env, settings);
  api.register_listener(&events.cv, &events.record);
  api.start_threads();
  ASSERT_EQ(events.wait_for(1).size(), 1u);
  constexpr int kSenders = 16, kCommandsEach = 100;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&api, sender] {
      for (int i = 0; i < kCommandsEach; ++i) {
        api.send_command(make_hid_command(sender + 1, 1, static_cast<uint8_t>(i)));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(env.wait_exit(std::chrono::milliseconds(0)), -1);
  std::vector<std::vector<int>> seen(kSenders);
  for (const FakeHid::Bytes& write : fake.writes()) seen[write[1] - 1].push_back(write[3]);
  for (int sender = 0; sender < kSenders; ++sender) {
    std::vector<int> expected(kCommandsEach);
    for (int i = 0; i < kCommandsEach; ++i) expected[i] = i;
    EXPECT_EQ(seen[sender], expected) << "sender " << sender;
  }
  api.stop_threads();
}

// While a write is slow (not yet stuck), a bounded number of commands wait;
// the ones beyond are dropped with a line each, and the rest go out.
TEST(UsbApiExit, CommandsBeyondTheWaitingLineAreDroppedWithALogLine) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  UsbApiSettings settings = quick_settings();
  settings.write_stuck_after = std::chrono::seconds(60);
  usb_api api(env, settings);
  api.register_listener(&events.cv, &events.record);
  api.start_threads();
  ASSERT_EQ(events.wait_for(1).size(), 1u);
  fake.hold_writes(true);
  std::thread slow([&] { api.send_command(make_hid_command(4, 0)); });
  ASSERT_TRUE(fake.wait_write_held());
  constexpr int kWaiting = 64, kBeyond = 5;
  std::vector<std::thread> senders;
  for (int i = 0; i < kWaiting + kBeyond; ++i) {
    senders.emplace_back([&api] { api.send_command(make_hid_command(5, 0)); });
  }
  const auto dropped = [&] {
    const auto lines = log.lines();
    return std::count(lines.begin(), lines.end(), "hid write queue full: command 5 dropped\n");
  };
  for (int i = 0; i < 5000 && dropped() < kBeyond; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(dropped(), kBeyond);
  fake.hold_writes(false);
  slow.join();
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(fake.writes().size(), 1u + kWaiting);
  EXPECT_EQ(env.wait_exit(std::chrono::milliseconds(0)), -1);
  api.stop_threads();
}
