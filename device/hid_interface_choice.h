#pragma once
#include <vector>

#include "platform/hid_backend.h"

// Which of the dongle's HID interfaces to open. The dongle carries its
// reports and commands on a vendor-defined collection and may show a
// keyboard for its page keys beside it; on Linux every hidraw node opens, so
// "the first that opens" could be the keyboard and leave the service mute.
// Pure functions, safe from any thread.

// Usage page 0xFF00 and up.
bool is_vendor_collection(const platform::HidDeviceInfo& info);
// A keyboard, keypad, mouse or pointer: never the dongle's report interface.
bool is_keyboard_or_mouse(const platform::HidDeviceInfo& info);

// The interfaces worth opening, in the order to try them: vendor-defined
// collections first, then the rest as listed (a backend that cannot tell
// usages lists them all with usage page 0); keyboards and mice never.
std::vector<platform::HidDeviceInfo> report_interfaces(
    const std::vector<platform::HidDeviceInfo>& listed);
