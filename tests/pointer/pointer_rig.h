#pragma once
// The pointer tools on a fake HID connection and a fake mouse, with what
// they raise on a hub of their own recorded.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "events/event_hub.h"
#include "pointer/pointer_tools.h"
#include "tests/audio/fake_usb_api.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_env.h"

// A mouse that records what it is asked ("move DX DY", "down", "up",
// "warp X Y", "release grab") and keeps a cursor position.
class FakePointerInput final : public platform::PointerInput {
 public:
  void move_by(int32_t dx, int32_t dy) override;
  void press_left() override { add("down"); }
  void release_left() override { add("up"); }
  std::optional<platform::ScreenPoint> cursor_position() override;
  void move_cursor_to(platform::ScreenPoint point) override;
  void release_pointer_grab() override { add("release grab"); }

  std::vector<std::string> calls();
  int count(const std::string& call);
  // Waits up to 5 s until `call` has been made `times` times.
  bool wait_for(const std::string& call, int times = 1);

 private:
  void add(const std::string& call);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  platform::ScreenPoint position_{500, 400};
};

// TestEnv with this machine's clock: the pointer tools' sleeps are short
// and real, while the programs they start are only recorded.
class RealClockEnv final : public platform::EnvWrapper {
 public:
  explicit RealClockEnv(TestEnv& target) : EnvWrapper(static_cast<platform::Env&>(target)) {}
  uint32_t now_ms() override { return platform::default_env().now_ms(); }
  void sleep_ms(uint32_t ms) override { platform::default_env().sleep_ms(ms); }
  // A runtime folder of the test's own, for the file of effects started.
  std::string runtime_folder() override { return runtime_.path(); }

 private:
  TempFolder runtime_;
};

class PointerRig {
 public:
  PointerRig();
  ~PointerRig();

  // A report from the pen: type, payload (its length byte is the payload's
  // size unless `length` is given).
  void report(uint8_t type, std::vector<uint8_t> payload, int length = -1);
  void report_device_mode(uint8_t mode);
  // Waits until the tools have handled every report delivered so far.
  void settle();

  // The hot keys raised ("KIND VALUE") and the pointer positions ("KIND X Y").
  std::vector<std::string> hotkeys();
  std::vector<std::string> positions();
  // Waits up to 5 s until `count` positions have been raised. An effect's
  // position is the last thing its start or end does.
  bool wait_positions(size_t count);
  // Commands that carry `code` ("command CODE/LENGTH/DATA"), in order.
  std::vector<std::string> commands(int code);
  // "end IMAGE" lines of the programs ended, "run LINE" of those started.
  std::vector<std::string> programs() { return test_env.programs(); }

  TestEnv test_env;
  RealClockEnv env{test_env};
  FakeUsbApi usb;
  FakePointerInput input;
  EventHub hub;
  std::unique_ptr<PointerTools> tools;

 private:
  void on_hotkey(const void*, HotkeyEventArgs& args);
  void on_position(const void*, MouseEventArgs& args);

  std::mutex mutex_;
  std::condition_variable position_raised_;
  std::vector<std::string> hotkeys_;
  std::vector<std::string> positions_;
};
