#pragma once
// The Linux backends behind default_env(), for the environment itself and
// for the tests of each backend. Everything else reaches them through
// platform::Env.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/device_monitor.h"
#include "platform/env.h"
#include "platform/hid_backend.h"
#include "platform/local_time.h"
#include "platform/main_loop.h"
#include "platform/pointer_input.h"
#include "platform/serial_ports.h"
#include "platform/sound_capture.h"
#include "platform/stop_signals.h"

namespace platform {

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32.
uint32_t monotonic_ms();

// The wall clock in the local time zone.
LocalTime local_wall_time();

// hidapi on hidraw.
std::unique_ptr<HidBackend> create_hidapi_backend();

// The tty devices udev knows of that belong to a USB device, in udev's order.
std::vector<serial::PortInfo> udev_serial_ports();

// USB device add/remove from the udev monitor; null when udev is not
// available.
std::unique_ptr<DeviceMonitor> create_udev_device_monitor();

// The poll-based main loop.
std::unique_ptr<MainLoop> create_poll_main_loop();

// SIGTERM, SIGINT and SIGHUP (those not ignored at the call) blocked in
// the calling thread, and so in every thread that inherits its mask, and
// read from a signalfd there; a thread that unblocks them passes them on
// to the calling thread. Null, with everything as it was, when no signalfd
// can be had. Destroy it on the thread that made it: that puts the mask
// and the signals' actions back.
std::unique_ptr<StopSignals> create_signalfd_stop_signals();

// An ALSA capture stream (interleaved frames at exactly the format's rate,
// one block per period); null with the reason in `error` when refused.
std::unique_ptr<SoundCapture> open_alsa_capture(const std::string& device,
                                                const SoundFormat& format, std::string* error);

// Takes the lock file `name` in the runtime folder with flock for the rest
// of the process's life (see Env::acquire_single_instance).
InstanceLock acquire_single_instance(const std::string& name);

// Starts the program of `command_line` (looked up in PATH when it has no
// "/") with posix_spawn. With `wait`, blocks until it ends and returns 0;
// otherwise returns its process id and reaps it in the background. -1 when
// it cannot start. The program finds this process's id in its environment
// as ZELPRA_PARENT_PID, to tell whether the one that started it still runs.
int run_command(const std::string& command_line, bool wait);

// Sends SIGTERM to process `pid` when it is this user's and its program
// file is `program`: through a pidfd taken before the process is looked
// at, so that an id given on to another process meanwhile is not reached.
bool end_program_process(int pid, const std::string& program);

// For each of `ports`, the owner of the UDP socket that a datagram from
// 127.0.0.1:`from_port` to 127.0.0.1:port would reach, from the kernel's
// socket diagnostics, all asked in one exchange; nullopt where there is
// none (or the kernel cannot be asked).
std::vector<std::optional<uint32_t>> loopback_udp_owners(const std::vector<uint16_t>& ports,
                                                         uint16_t from_port);

// The X11 desktop of display `display` (":0" and the like) on `loop`: page
// keys through the RECORD extension. Null, with the reason in `why_not`,
// when the display cannot be opened.
std::unique_ptr<DesktopSession> open_x11_desktop_session(MainLoop& loop, const std::string& display,
                                                         std::string* why_not);

// The screen of X11 display `display`: RandR monitors, the EWMH full-screen
// window, MIT-SHM reads (plain reads where memory cannot be shared). Null,
// with the reason in `why_not`, when the display cannot be opened.
std::unique_ptr<ScreenReader> open_x11_screen(const std::string& display, std::string* why_not);

// Synthetic mouse input (XTEST) and the cursor on X11 display `display`.
// Null, with the reason in `why_not`, when the display cannot be opened or
// has no XTEST.
std::unique_ptr<PointerInput> open_x11_pointer_input(const std::string& display,
                                                     std::string* why_not);

}  // namespace platform
