#pragma once
#include <cstdint>

#include "device/hid_report.h"

// The two HID commands that have the pen update one firmware component
// (pen_protocol::FirmwareComponent) from its image in the pen's "/ota"
// folder: the update information first, then the start. Pure; safe from any
// thread.
HidCommand firmware_info_command(uint8_t component);
HidCommand firmware_start_command(uint8_t component);
