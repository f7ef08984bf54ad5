#include <libudev.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/linux/backends.h"
#include "platform/serial_ports.h"

namespace platform {
namespace {

using serial::PortInfo;

unsigned hex_attribute(udev_device* device, const char* name) {
  const char* text = device ? udev_device_get_sysattr_value(device, name) : nullptr;
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 16)) : 0;
}

PortInfo port_of(udev_device* tty, udev_device* usb) {
  PortInfo info;
  info.port = udev_device_get_devnode(tty);
  udev_device* interface = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
  const char* number = interface ? udev_device_get_sysattr_value(interface, "bInterfaceNumber") : nullptr;
  info.hardware_id = serial::usb_hardware_id(hex_attribute(usb, "idVendor"), hex_attribute(usb, "idProduct"),
                                     number ? static_cast<int>(std::strtol(number, nullptr, 16)) : -1);
  const char* product = udev_device_get_sysattr_value(usb, "product");
  info.description = std::string(product ? product : "USB serial port") + " (" + info.port + ")";
  return info;
}

}  // namespace

std::vector<PortInfo> udev_serial_ports() {
  std::vector<PortInfo> ports;
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return ports;
  std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> scan(
      udev_enumerate_new(context.get()), udev_enumerate_unref);
  if (!scan) return ports;
  udev_enumerate_add_match_subsystem(scan.get(), "tty");
  udev_enumerate_scan_devices(scan.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> tty(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
        udev_device_unref);
    if (!tty || !udev_device_get_devnode(tty.get())) continue;
    // Only ports of a USB device: the console and on-board ttys are no dongle.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (usb) ports.push_back(port_of(tty.get(), usb));
  }
  return ports;
}

}  // namespace platform
