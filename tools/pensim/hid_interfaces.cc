/*
 * Lists the dongle's two simulated HID interfaces in a fixed order, keyboard first, and looks one
 * up by path.
 */
#include "tools/pensim/hid_interfaces.h"

namespace pensim {
namespace {

constexpr const HidInterface* kInterfaces[] = {&kKeysInterface, &kReportInterface};

}  // namespace

std::string hid_interface_list(const std::string& serial) {
  std::string list;
  for (const HidInterface* i : kInterfaces) {
    // Writes one tab-separated line per interface with the numbers in decimal, e.g.
    // "pensim-dongle-keys\tSERIAL\t1\t6\t0\n" for the keyboard.
    list += std::string(i->path) + "\t" + serial + "\t" + std::to_string(i->usage_page) + "\t" +
            std::to_string(i->usage) + "\t" + std::to_string(i->number) + "\n";
  }
  return list;
}

const HidInterface* find_hid_interface(const std::string& path) {
  for (const HidInterface* i : kInterfaces) {
    if (path == i->path) return i;
  }
  return nullptr;
}

}  // namespace pensim
