// This machine as the service's environment.
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/env.h"
#include "platform/folders.h"
#include "platform/linux/backends.h"
#include "platform/linux/x11_connection.h"
#include "platform/process.h"

namespace platform {

// Seconds times 1000 plus nanoseconds cut to whole milliseconds, summed in 64 bits so nothing
// overflows; the cast keeps the low 32 bits, so a sum of 4294967301 returns 5.
uint32_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

// tm counts years from 1900 and months from 0, hence the additions; the milliseconds come from the
// same reading, so tv_nsec 734999999 gives 734.
LocalTime local_wall_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,     int(ts.tv_nsec / 1000000)};
}

namespace {

// Each method hands its job to the matching Linux backend or to a process-wide function.
class LinuxEnv final : public Env {
 public:
  uint32_t now_ms() override { return monotonic_ms(); }

  // A signal cuts nanosleep short with the time still owed written back into `left`, so the loop
  // sleeps only that remainder; 2500 ms starts as 2 s and 500000000 ns.
  void sleep_ms(uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  LocalTime local_time() override { return local_wall_time(); }

  // Runs the exit hooks, flushes stdio and ends with _Exit, without unwinding.
  void exit_process(int code) override { terminate_process(code); }

  InstanceLock acquire_single_instance(const std::string& name) override {
    return platform::acquire_single_instance(name);
  }

  std::string app_data_folder() override { return platform::app_data_folder(); }
  std::string settings_file() override { return platform::settings_file(); }
  std::string runtime_folder() override { return platform::runtime_folder(); }
  std::string module_directory() override { return platform::module_directory(); }

  int run_command(const std::string& command_line, bool wait) override {
    return platform::run_command(command_line, wait);
  }
  bool end_program_process(int pid, const std::string& program) override {
    return platform::end_program_process(pid, program);
  }

  uint32_t user_id() override { return geteuid(); }
  std::vector<std::optional<uint32_t>> loopback_udp_owners(const std::vector<uint16_t>& ports,
                                                           uint16_t from_port) override {
    return platform::loopback_udp_owners(ports, from_port);
  }

  HidBackend& hid() override { return *hid_; }

  std::vector<serial::PortInfo> serial_ports() override { return udev_serial_ports(); }

  std::unique_ptr<serial::SerialPort> open_serial_port(const std::string& port,
                                                       const serial::PortSettings& settings,
                                                       std::string* error) override {
    // The SerialPort constructor opens the port and applies the settings, so any std::exception
    // from either, such as invalid_argument for a baud rate outside the table, becomes a null
    // return; `error` must then point somewhere.
    try {
      return std::make_unique<serial::SerialPort>(port, settings);
    } catch (const std::exception& e) {
      *error = e.what();
      return nullptr;
    }
  }

  std::unique_ptr<DeviceMonitor> create_device_monitor() override {
    return create_udev_device_monitor();
  }

  std::unique_ptr<MainLoop> create_main_loop() override { return create_poll_main_loop(); }

  std::unique_ptr<StopSignals> catch_stop_signals() override {
    return create_signalfd_stop_signals();
  }

  std::unique_ptr<SoundCapture> open_sound_capture(const std::string& device,
                                                   const SoundFormat& format,
                                                   std::string* error) override {
    return open_alsa_capture(device, format, error);
  }

  std::unique_ptr<DesktopSession> open_desktop_session(MainLoop& loop,
                                                       std::string* why_not) override {
    // An empty display name means there is nothing to open; why_not keeps what desktop_display
    // wrote, and the same holds in the two methods below.
    const std::string display = x11::desktop_display(why_not);
    return display.empty() ? nullptr : open_x11_desktop_session(loop, display, why_not);
  }

  std::unique_ptr<ScreenReader> open_screen(std::string* why_not) override {
    const std::string display = x11::desktop_display(why_not);
    return display.empty() ? nullptr : open_x11_screen(display, why_not);
  }

  std::unique_ptr<PointerInput> open_pointer_input(std::string* why_not) override {
    const std::string display = x11::desktop_display(why_not);
    return display.empty() ? nullptr : open_x11_pointer_input(display, why_not);
  }

 private:
  // Made once with the environment, so hid() hands out the same backend every time.
  const std::unique_ptr<HidBackend> hid_ = create_hidapi_backend();
};

}  // namespace

// Built on first use and never deleted, so it stays usable even during static destruction at exit.
Env& default_env() {
  static Env* env = new LinuxEnv;
  return *env;
}

}  // namespace platform
