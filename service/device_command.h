#pragma once
#include <cstdint>

// Sends a device command whose data is one byte (or none) through the HID
// connection; nothing goes out while the connection is not running.
void send_device_command(uint32_t code, uint8_t length, uint8_t first_byte = 0);

// Device command codes the controller sends.
constexpr uint32_t kCmdDeviceInfo = 1;
constexpr uint32_t kCmdVersion = 2;
constexpr uint32_t kCmdStatus = 4;
constexpr uint32_t kCmdStorage = 5;
constexpr uint32_t kCmdCdrom = 22;
