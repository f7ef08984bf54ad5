#pragma once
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

}  // namespace serial
