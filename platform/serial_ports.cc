/*
 * Formats USB vendor, product and interface numbers as Windows-style hardware-id strings.
 */
#include "platform/serial_ports.h"

#include <cstdio>

namespace serial {

std::string usb_hardware_id(unsigned vendor, unsigned product, int interface_number) {
  char text[64];
  // Masking keeps exactly four hex digits: vendor 0x28E9, product 0x38C and interface 2 give
  // "USB\VID_28E9&PID_038C&MI_02".
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", vendor & 0xFFFF, product & 0xFFFF);
  std::string id = text;
  if (interface_number >= 0) {
    std::snprintf(text, sizeof text, "&MI_%02X", interface_number & 0xFF);
    id += text;
  }
  return id;
}

}  // namespace serial
