/*
 * Both forms end in one HID send through the process-wide USB API.
 */
#include "service/device_command.h"

#include "device/tovin_usb_api.h"

void send_device_command(const HidCommand& command) { get_usb_api()->send_command(command); }

void send_device_command(uint32_t code, uint8_t length, uint8_t first_byte) {
  send_device_command(make_hid_command(code, length, first_byte));
}
