// The connection ends the process when one of its locks starves; the test
// environment records the exit instead.
#include <gtest/gtest.h>

#include <thread>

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

TEST(UsbApiExit, WriteLockBusyTenTimesInOneCallEndsWith117AndWritesNothing) {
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
