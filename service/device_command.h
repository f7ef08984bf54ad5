#pragma once
#include <cstdint>

#include "device/hid_report.h"

// Sends a device command (codes in device/pen_protocol.h) through the HID
// connection; nothing goes out while the connection is not running.
void send_device_command(const HidCommand& command);
// The same for a command whose data is one byte (or none).
void send_device_command(uint32_t code, uint8_t length, uint8_t first_byte = 0);
