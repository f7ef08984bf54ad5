// The connection ends the process when one of its locks starves; each case
// runs in a child process.
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "device/usb_api.h"
#include "log/log_sink.h"
#include "tests/device/fake_hid.h"
#include "tests/device/test_listener.h"
#include "tests/device/usb_api_test_support.h"

using namespace std::chrono_literals;

// Holds the connection's internal locks, as a stuck party would.
struct UsbApiLocks {
  static std::mutex& general(usb_api& api) { return api.general_mutex_; }
  static std::mutex& queue(usb_api& api) { return api.queue_mutex_; }
};

namespace {

void log_to_stderr() {
  log_sink().install([](int, const std::string& text) { std::cerr << text << std::flush; },
                     nullptr);
}

class UsbApiExitDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(UsbApiExitDeathTest, ListenerRegistryBusyMoreThan100TimesEndsWith114) {
  EXPECT_EXIT(
      {
        log_to_stderr();
        FakeHid fake;
        fake.set_devices({{"/dev/hidraw0", true}});
        usb_api api(fake.library(), quick_settings());
        std::lock_guard<std::mutex> stuck(UsbApiLocks::general(api));
        api.start_threads();
        for (int i = 0; i < 30; ++i) fake.push_read(input_report(4, {80, 50}));
        std::this_thread::sleep_for(60s);
      },
      testing::ExitedWithCode(114), "cannot notify!\n(.|\n)*cannot notify! exit 114\n");
}

TEST_F(UsbApiExitDeathTest, AudioQueueBusyMoreThan100TimesEndsWith115) {
  EXPECT_EXIT(
      {
        log_to_stderr();
        FakeHid fake;
        fake.set_devices({{"/dev/hidraw0", true}});
        TestListener audio(kListenerAudio);
        usb_api api(fake.library(), quick_settings());
        api.register_listener(&audio.cv, &audio.record);
        std::lock_guard<std::mutex> stuck(UsbApiLocks::queue(api));
        api.start_threads();
        for (int i = 0; i < 30; ++i) fake.push_read(input_report(kReportAudio, {1, 2, 3}));
        std::this_thread::sleep_for(60s);
      },
      testing::ExitedWithCode(115), "cannot read data_queue1! exit 115\n");
}

TEST_F(UsbApiExitDeathTest, WriteLockBusyTenTimesInOneCallEndsWith117) {
  EXPECT_EXIT(
      {
        log_to_stderr();
        FakeHid fake;
        fake.set_devices({{"/dev/hidraw0", true}});
        TestListener events(kListenerDeviceEvents);
        usb_api api(fake.library(), quick_settings());
        api.register_listener(&events.cv, &events.record);
        api.start_threads();
        if (events.wait_for(1).empty()) return;
        // A write that never completes keeps the write lock.
        fake.hold_writes(true);
        std::thread stuck([&] { api.send_command(make_hid_command(4, 0)); });
        stuck.detach();
        if (!fake.wait_write_held()) return;
        api.send_command(make_hid_command(5, 0));
        std::this_thread::sleep_for(60s);
      },
      testing::ExitedWithCode(117), "write hid error! exit 117\n");
}
