#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/device_monitor.h"
#include "platform/hid_backend.h"
#include "platform/local_time.h"
#include "platform/main_loop.h"
#include "platform/pointer_input.h"
#include "platform/serial_port.h"
#include "platform/serial_ports.h"
#include "platform/sound_capture.h"
#include "platform/stop_signals.h"

namespace platform {

enum class InstanceLock { kTaken, kHeldElsewhere, kUnavailable };

// Everything the service asks of the operating system, behind one
// interface: the clock, the process's end, its folders, programs, the
// dongle's HID and serial interfaces, device changes, sound capture and the
// desktop (page keys and the screen).
// The service chooses one environment at start-up and hands it to whatever
// needs it; default_env() is this machine, the simulated pen's environment
// replaces its devices, and tests replace what they want to control.
//
// Every method is safe from any thread unless it says otherwise, and throws
// nothing.
class Env {
 public:
  virtual ~Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // Milliseconds on a monotonic clock, wrapping at 2^32 like the multimedia
  // clock the start times and durations sent to the client are taken from.
  virtual uint32_t now_ms() = 0;
  // Blocks the calling thread until `ms` milliseconds of now_ms have passed.
  virtual void sleep_ms(uint32_t ms) = 0;
  // The local wall-clock time now.
  virtual LocalTime local_time() = 0;

  // Ends the process with `code` at once. A test environment records the
  // code and returns; callers then return without doing more.
  virtual void exit_process(int code) = 0;
  // Takes the single-instance lock `name` for the rest of the process's
  // life: kTaken, kHeldElsewhere when another process holds it, or
  // kUnavailable when there is no private place for it (a lock anywhere
  // else could be held or removed by another user).
  virtual InstanceLock acquire_single_instance(const std::string& name) = 0;

  // The per-user application-data folder (no trailing "/").
  virtual std::string app_data_folder() = 0;
  // The service's settings file (it need not exist).
  virtual std::string settings_file() = 0;
  // The per-user folder for lock files.
  virtual std::string runtime_folder() = 0;
  // The running executable's folder with a trailing "/".
  virtual std::string module_directory() = 0;

  // Starts the program of `command_line` (never through a shell). With
  // `wait`, blocks until it ends and returns 0; otherwise returns its
  // process id. -1 when it cannot start.
  virtual int run_command(const std::string& command_line, bool wait) = 0;
  // Ends process `pid` (SIGTERM) when it is this user's and runs the
  // program file `program` (a full path); false when it does not, or is
  // gone. A process id handed on to another program is never signalled.
  virtual bool end_program_process(int pid, const std::string& program) = 0;

  // The user this process runs as (its effective user id).
  virtual uint32_t user_id() = 0;
  // For each of `ports`, the owner (user id) of the UDP socket, IPv4 or
  // dual-stack IPv6, that a datagram sent from 127.0.0.1:`from_port` to
  // 127.0.0.1:port would reach, asked of the system at the moment of the
  // call (one answer per port, in order); nullopt when no socket would take
  // it, or when the system cannot be asked. Whatever a caller keeps of an
  // answer may be stale the moment the socket closes: ports change hands.
  virtual std::vector<std::optional<uint32_t>> loopback_udp_owners(
      const std::vector<uint16_t>& ports, uint16_t from_port) = 0;

  // The HID library the dongle's connection uses; lives as long as the
  // environment.
  virtual HidBackend& hid() = 0;
  // The serial ports present, in the system's order.
  virtual std::vector<serial::PortInfo> serial_ports() = 0;
  // Opens the serial port `port` with `settings`; null, with the serial
  // layer's text in `error`, when it cannot be opened.
  virtual std::unique_ptr<serial::SerialPort> open_serial_port(const std::string& port,
                                                               const serial::PortSettings& settings,
                                                               std::string* error) = 0;
  // A source of USB device arrivals and removals for a main loop; null when
  // there is none to be had (the service then gets no notifications).
  virtual std::unique_ptr<DeviceMonitor> create_device_monitor() = 0;
  // The main thread's event loop.
  virtual std::unique_ptr<MainLoop> create_main_loop() = 0;
  // Takes SIGTERM, SIGINT and SIGHUP from their default action: from now
  // on they wait, whichever thread the system hands them to, until read
  // from what is returned. One the process was started with ignored stays
  // ignored. Call it on the main thread before any other thread starts;
  // read and destroy what it returns there. Null when they cannot be
  // taken; they then keep their default action.
  virtual std::unique_ptr<StopSignals> catch_stop_signals() = 0;

  // Opens the capture device `device` (an ALSA name such as "default") for
  // `format`; null, with the reason in `error`, when it is refused.
  virtual std::unique_ptr<SoundCapture> open_sound_capture(const std::string& device,
                                                           const SoundFormat& format,
                                                           std::string* error) = 0;

  // The desktop on the main loop `loop` (see DesktopSession); null, with
  // the reason in `why_not`, when there is no desktop this service can see
  // (no display, or a session whose display this backend cannot reach).
  // Main thread.
  virtual std::unique_ptr<DesktopSession> open_desktop_session(MainLoop& loop,
                                                               std::string* why_not) = 0;
  // A reader of the screen (see ScreenReader) with a connection of its own;
  // null, with the reason in `why_not`, when there is none to be had.
  virtual std::unique_ptr<ScreenReader> open_screen(std::string* why_not) = 0;
  // Synthetic mouse input and the cursor (see PointerInput), with a
  // connection of its own; null, with the reason in `why_not`, when there
  // is no desktop to drive.
  virtual std::unique_ptr<PointerInput> open_pointer_input(std::string* why_not) = 0;

 protected:
  Env() = default;
};

// This machine: udev, hidapi on hidraw, termios, ALSA, posix_spawn, the XDG
// folders, the monotonic clock and X11. Created on first use, never destroyed.
Env& default_env();

// Forwards every call to another environment, so that a replacement
// overrides only what it changes.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  uint32_t now_ms() override { return target_.now_ms(); }
  void sleep_ms(uint32_t ms) override { target_.sleep_ms(ms); }
  LocalTime local_time() override { return target_.local_time(); }
  void exit_process(int code) override { target_.exit_process(code); }
  InstanceLock acquire_single_instance(const std::string& name) override {
    return target_.acquire_single_instance(name);
  }
  std::string app_data_folder() override { return target_.app_data_folder(); }
  std::string settings_file() override { return target_.settings_file(); }
  std::string runtime_folder() override { return target_.runtime_folder(); }
  std::string module_directory() override { return target_.module_directory(); }
  int run_command(const std::string& command_line, bool wait) override {
    return target_.run_command(command_line, wait);
  }
  bool end_program_process(int pid, const std::string& program) override {
    return target_.end_program_process(pid, program);
  }
  uint32_t user_id() override { return target_.user_id(); }
  std::vector<std::optional<uint32_t>> loopback_udp_owners(const std::vector<uint16_t>& ports,
                                                           uint16_t from_port) override {
    return target_.loopback_udp_owners(ports, from_port);
  }
  HidBackend& hid() override { return target_.hid(); }
  std::vector<serial::PortInfo> serial_ports() override { return target_.serial_ports(); }
  std::unique_ptr<serial::SerialPort> open_serial_port(const std::string& port,
                                                       const serial::PortSettings& settings,
                                                       std::string* error) override {
    return target_.open_serial_port(port, settings, error);
  }
  std::unique_ptr<DeviceMonitor> create_device_monitor() override {
    return target_.create_device_monitor();
  }
  std::unique_ptr<MainLoop> create_main_loop() override { return target_.create_main_loop(); }
  std::unique_ptr<StopSignals> catch_stop_signals() override {
    return target_.catch_stop_signals();
  }
  std::unique_ptr<SoundCapture> open_sound_capture(const std::string& device,
                                                   const SoundFormat& format,
                                                   std::string* error) override {
    return target_.open_sound_capture(device, format, error);
  }
  std::unique_ptr<DesktopSession> open_desktop_session(MainLoop& loop,
                                                       std::string* why_not) override {
    return target_.open_desktop_session(loop, why_not);
  }
  std::unique_ptr<ScreenReader> open_screen(std::string* why_not) override {
    return target_.open_screen(why_not);
  }
  std::unique_ptr<PointerInput> open_pointer_input(std::string* why_not) override {
    return target_.open_pointer_input(why_not);
  }

 private:
  Env& target_;
};

}  // namespace platform
