/*
 * Picks the interfaces of a listed HID device worth trying for reports. Entries without a path are
 * dropped, as are keyboard or mouse collections, and vendor-defined collections are moved ahead of
 * the rest.
 */
#include "device/hid_interface_choice.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint16_t kGenericDesktopPage = 0x01;
constexpr uint16_t kKeyboardPage = 0x07;
constexpr uint16_t kFirstVendorPage = 0xFF00;
// Generic desktop usages of the collections a keyboard or mouse shows.
constexpr uint16_t kPointer = 0x01, kMouse = 0x02, kKeyboard = 0x06, kKeypad = 0x07;

}  // namespace

bool is_vendor_collection(const platform::HidDeviceInfo& info) {
  return info.usage_page >= kFirstVendorPage;
}

bool is_keyboard_or_mouse(const platform::HidDeviceInfo& info) {
  // Anything on the keyboard usage page counts, whatever its usage.
  if (info.usage_page == kKeyboardPage) return true;
  if (info.usage_page != kGenericDesktopPage) return false;
  return info.usage == kPointer || info.usage == kMouse || info.usage == kKeyboard ||
         info.usage == kKeypad;
}

std::vector<platform::HidDeviceInfo> report_interfaces(
    const std::vector<platform::HidDeviceInfo>& listed) {
  std::vector<platform::HidDeviceInfo> chosen;
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(chosen),
               [](const platform::HidDeviceInfo& info) {
                 return !info.path.empty() && !is_keyboard_or_mouse(info);
               });
  // The partition is stable, so each group keeps its listed order: [keyboard, A on page 0, B on
  // page 0xFF00] becomes [B, A].
  std::stable_partition(chosen.begin(), chosen.end(), is_vendor_collection);
  return chosen;
}
