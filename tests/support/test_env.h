#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/fake_hid.h"

// An environment for unit tests: a manual clock, a recorded process exit,
// a scripted HID backend, a given list of serial ports, no device monitor,
// programs that are recorded instead of run, UDP port owners that may be
// scripted and no desktop unless the test gives one. Folders, the local
// time, serial port opening, the main loop, the stop signals and sound
// capture are this machine's. Safe from any thread.
class TestEnv final : public platform::EnvWrapper {
 public:
  static constexpr uint32_t kStartMs = 1000000;

  TestEnv();

  // The clock stands still until advance_ms moves it; sleep_ms blocks until
  // it has moved far enough (a sleep of 0 returns at once).
  uint32_t now_ms() override;
  void sleep_ms(uint32_t ms) override;
  void advance_ms(uint32_t ms);
  // Waits until `count` threads are inside sleep_ms; false when they do not
  // get there within `timeout`.
  bool wait_sleepers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // How many sleeps have begun so far.
  int sleeps_begun() const;
  // From now on every sleep moves the clock on by its length and returns at
  // once, those under way too: for tests whose code pauses while it waits
  // on something else (the screen to stand still) and that do not count
  // the pauses themselves.
  void let_sleeps_pass();

  // This machine's local time unless set_local_time fixed it.
  platform::LocalTime local_time() override;
  void set_local_time(std::optional<platform::LocalTime> time);

  // Records the first code asked for and returns.
  void exit_process(int code) override;
  // The recorded code, waiting up to `timeout` for one; -1 when none came.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  platform::HidBackend& hid() override { return hid_; }
  FakeHid& fake_hid() { return hid_; }

  std::vector<serial::PortInfo> serial_ports() override;
  void set_serial_ports(std::vector<serial::PortInfo> ports);

  std::unique_ptr<platform::DeviceMonitor> create_device_monitor() override { return nullptr; }

  // For each port, the owner given for its socket by set_udp_owner
  // (nullopt: none), else this machine's answer.
  std::vector<std::optional<uint32_t>> loopback_udp_owners(const std::vector<uint16_t>& ports,
                                                           uint16_t from_port) override;
  void set_udp_owner(uint16_t port, std::optional<uint32_t> owner);
  // How many times the owner on `port` was asked for.
  int udp_owner_lookups(uint16_t port) const;

  // "run LINE" or "end PID PROGRAM" per call, in order. run_command returns
  // a made-up process id (or 0 with `wait`); end_program_process true.
  int run_command(const std::string& command_line, bool wait) override;
  bool end_program_process(int pid, const std::string& program) override;
  std::vector<std::string> programs() const;

  // The desktop: none (both null) unless use_display names an X display (a
  // test's Xvfb), whose X11 backends are then opened, or use_screen lends
  // a screen (a FakeScreen, which must outlive what open_screen returns).
  std::unique_ptr<platform::DesktopSession> open_desktop_session(platform::MainLoop& loop,
                                                                 std::string* why_not) override;
  std::unique_ptr<platform::ScreenReader> open_screen(std::string* why_not) override;
  void use_display(const std::string& display);
  void use_screen(platform::ScreenReader* screen);
  // Synthetic input and the cursor: the lent one (which must outlive what
  // open_pointer_input returns) when use_pointer_input gave one, else the
  // X11 backend on use_display's display, else none.
  std::unique_ptr<platform::PointerInput> open_pointer_input(std::string* why_not) override;
  void use_pointer_input(platform::PointerInput* input);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t now_ = kStartMs;
  int sleepers_ = 0;
  bool sleeps_pass_ = false;
  int sleeps_begun_ = 0;
  int exit_code_ = -1;
  std::vector<serial::PortInfo> serial_ports_;
  std::vector<std::string> programs_;
  std::map<uint16_t, std::optional<uint32_t>> udp_owners_;
  std::map<uint16_t, int> udp_owner_lookups_;
  int next_pid_ = 4000;
  std::string display_;
  std::optional<platform::LocalTime> local_time_;
  platform::ScreenReader* screen_ = nullptr;
  platform::PointerInput* pointer_input_ = nullptr;
  FakeHid hid_;
};
