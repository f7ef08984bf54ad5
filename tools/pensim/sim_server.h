#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pensim/audio_source.h"
#include "tools/pensim/control.h"
#include "tools/pensim/file_store.h"
#include "tools/pensim/motion_stream.h"
#include "tools/pensim/pen_audio.h"
#include "tools/pensim/pen_firmware.h"
#include "tools/pensim/report_node.h"
#include "tools/pensim/serial_port.h"
#include "tools/pensim/store_device.h"
#include "tools/pensim/usb_gadget.h"

namespace pensim {

struct SimOptions {
  std::string socket_path;
  // The USB gadget's name: the dongle is then a real USB device on this
  // machine's device controller instead of the socket (see usb_gadget.h).
  std::string gadget;
  PenState pen;
  bool plugged = true;
  std::unique_ptr<AudioSource> audio;  // the test signal when null
  std::vector<std::string> script;     // control lines run before standard input
  std::unique_ptr<FileStore> store;    // an empty temporary store when null
  int update_ms = 300;                 // a firmware update's time before the reboot
};

// The simulated dongle and pen, driven by control lines, behind one of two
// transports: a Unix socket (with the serial port a pseudo-terminal) that
// the service's simulated environment talks to, or a USB gadget that the
// kernel's drivers, and through them the service's real backends, see as
// the dongle. The pen is the same behind both. Single-threaded: everything
// happens in `run`'s poll loop.
class SimServer {
 public:
  explicit SimServer(SimOptions options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds the socket, or makes the gadget, and, when plugged, opens the
  // serial port (and plugs the gadget in); false with the reason in `error`.
  bool listen(std::string* error);
  // Runs until "quit"; returns the exit status.
  int run();

 private:
  // kDevice: the dongle's report interface; kKeys: its keyboard interface,
  // which hears nothing of the pen.
  enum class Role { kNew, kWatch, kDevice, kKeys };
  struct Connection {
    int fd;
    Role role;
    std::unique_ptr<ReportNode> node;  // a gadget's HID node instead of a socket
  };
  using Clock = std::chrono::steady_clock;

  // The dongle's serial port comes and goes with the dongle; a new
  // pseudo-terminal each time it comes.
  bool open_serial_port(std::string* error);
  bool plug_gadget(std::string* error);
  void plug();
  void unplug();
  void serve_serial_port(short events);
  void accept_connection();
  // False when the connection has ended and must be dropped.
  bool serve(Connection* connection);
  void serve_or_drop(int fd);
  bool serve_first_request(Connection* connection, const std::string& request);
  void read_input();
  void run_pending_lines();
  void run_control(const Control& control);
  void send_audio_if_due();
  void send_motion_if_due();
  // Carries a requested firmware update on: the update's time, the reboot
  // (radio link down), the new image and the link back up.
  void run_update_if_due();
  void broadcast_report(const Report& report);
  void send_to(const Connection& connection, const uint8_t* data, size_t size);
  // Hands the host more of what waits on the gadget node `fd`.
  void flush_node(int fd);
  // A press and release of the page key `usage` on the keyboard interface.
  void press_page_key(int usage);
  void notify_watchers(const std::string& message);
  void close_devices();
  int poll_timeout_ms() const;
  std::string device_name() const;
  std::string serial_port_list() const;

  SimOptions options_;
  int listen_fd_ = -1;
  std::unique_ptr<UsbGadget> gadget_;
  std::vector<Connection> connections_;
  StoreDevice store_device_;
  std::unique_ptr<SerialPort> serial_port_;
  std::deque<std::string> pending_lines_;
  std::string partial_input_;
  bool input_open_ = true;
  bool quit_ = false;
  int linked_signal_;
  Clock::time_point sleep_until_{};
  Clock::time_point next_block_{};
  PenAudio pen_audio_;
  MotionStream motion_stream_;
  struct Update {
    int component;
    bool rebooting;  // the link is down, the new image comes up next
    Clock::time_point due;
  };
  std::optional<Update> update_;
};

}  // namespace pensim
