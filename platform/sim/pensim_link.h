#pragma once
#include <optional>
#include <string>
#include <vector>

// The service's side of the simulated pen's socket (a Unix seqpacket socket,
// so every message keeps its bounds). Each connection starts with one
// request:
//   "watch"        the connection then carries "arrival NAME" / "removal NAME"
//   "enumerate"    one reply: a line "PATH\tSERIAL\tUSAGE_PAGE\tUSAGE\tINTERFACE"
//                  per HID interface of the present dongle (numbers in
//                  decimal; a keyboard may come before the vendor-defined
//                  collection that carries the reports)
//   "serial-ports" one reply: a line "PATH\tFRIENDLY NAME\tHARDWARE ID" per
//                  present serial port (the dongle's pseudo-terminal, with a
//                  hardware ID of the form "USB\VID_28E9&PID_038C&MI_02")
//   "open PATH"    reply "ok" (the connection then carries 64-byte input
//                  reports one way and 64-byte output reports the other) or
//                  "error"
namespace pensim_link {

constexpr const char* kWatch = "watch";
constexpr const char* kEnumerate = "enumerate";
constexpr const char* kSerialPorts = "serial-ports";
constexpr const char* kOpen = "open ";
constexpr const char* kOk = "ok";
constexpr const char* kError = "error";
constexpr const char* kArrival = "arrival ";
constexpr const char* kRemoval = "removal ";

// The socket named by ZELPRA_PENSIM; empty when the real hardware is used.
std::string socket_path();

// A new connection to the simulator, or -1.
int connect_to(const std::string& socket_path);
bool send_message(int fd, const std::string& message);
// The next message; nothing on time-out; "" with *closed set when the peer
// has gone.
std::optional<std::string> receive_message(int fd, int timeout_ms, bool* closed);

// Sends `request` on a new connection and returns the connection with the
// first reply, or -1 when the simulator cannot be reached.
int request(const std::string& socket_path, const std::string& request, std::string* reply);

// One serial port as the system lists it.
struct SerialPortEntry {
  std::string path;  // the device node to open
  std::string friendly_name;
  std::string hardware_id;
};

// The simulator's present serial ports; empty when there are none or the
// simulator cannot be reached. Safe from any thread.
std::vector<SerialPortEntry> serial_ports(const std::string& socket_path);

}  // namespace pensim_link
