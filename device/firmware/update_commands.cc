/*
 * Builds the two HID commands for one firmware component, each from its command code, its fixed
 * length and the component number.
 */
#include "device/firmware/update_commands.h"

#include "device/pen_protocol.h"

HidCommand firmware_info_command(uint8_t component) {
  return make_hid_command(pen_protocol::kCmdFirmwareInfo, pen_protocol::kFirmwareInfoLength,
                          component);
}

HidCommand firmware_start_command(uint8_t component) {
  return make_hid_command(pen_protocol::kCmdFirmwareStart, pen_protocol::kFirmwareStartLength,
                          component);
}
