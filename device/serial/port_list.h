#pragma once
#include <functional>
#include <string>
#include <vector>

// The serial ports present, as the dongle's channel looks for them.
namespace serial {

struct PortInfo {
  std::string port;         // device node, e.g. /dev/ttyACM0
  std::string description;  // a name for people
  // The Windows form the channel's substring test expects, e.g.
  // "USB\VID_28E9&PID_038C&MI_02" (hexadecimal digits in upper case).
  std::string hardware_id;
};

// "USB\VID_vvvv&PID_pppp", plus "&MI_ii" when the interface is known (>= 0).
std::string usb_hardware_id(unsigned vendor, unsigned product, int interface_number);

// The ports udev knows of that belong to a USB device, in udev's order.
std::vector<PortInfo> udev_ports();

// The simulated pen's ports, from its socket at `socket_path`; empty when
// it has none or cannot be reached.
std::vector<PortInfo> pensim_ports(const std::string& socket_path);

// The lister the channel uses: udev unless replaced (the pen simulator
// replaces it). Safe from any thread.
std::vector<PortInfo> list_ports();
void set_port_lister(std::function<std::vector<PortInfo>()> lister);

}  // namespace serial
