#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pensim {

// The dongle's HID interfaces as the simulator lists them. Like a real
// dongle it shows a keyboard for its page keys, listed first, beside the
// vendor-defined collection that carries the reports and commands; both
// open, but only the vendor one hears the pen.
struct HidInterface {
  const char* path;
  uint16_t usage_page;
  uint16_t usage;
  int number;  // the USB interface number
  bool carries_reports;
};

inline constexpr HidInterface kKeysInterface{"pensim-dongle-keys", 0x01, 0x06, 0, false};
inline constexpr HidInterface kReportInterface{"pensim-dongle-hid", 0xFF00, 0x01, 1, true};

// The keyboard interface's input report: modifiers, a reserved byte and six
// key usages; and the usages of the page keys.
inline constexpr size_t kKeyboardReportSize = 8;
inline constexpr size_t kKeyboardKeyOffset = 2;
inline constexpr int kUsagePageDown = 0x4E;
inline constexpr int kUsagePageUp = 0x4B;

// The reply to "enumerate" while the dongle is plugged: one line per
// interface, "PATH\tSERIAL\tUSAGE_PAGE\tUSAGE\tINTERFACE" (numbers in
// decimal), in the order above.
std::string hid_interface_list(const std::string& serial);
// The interface at `path`, or null.
const HidInterface* find_hid_interface(const std::string& path);

}  // namespace pensim
