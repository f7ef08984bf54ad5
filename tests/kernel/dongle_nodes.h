#pragma once
// What the kernel made of the gadget dongle, read from sysfs and /proc:
// the tests in the rig check the service against it.
#include <string>
#include <vector>

struct HidrawNode {
  std::string node;  // /dev/hidrawN
  bool vendor;       // the vendor-defined collection (usage page 0xFF00 and up)
};

// The hidraw nodes of the dongle (vendor 28e9, product 038c), in number order.
std::vector<HidrawNode> dongle_hidraw_nodes();
// The dongle's ttyACM node; empty when there is none.
std::string dongle_tty_node();
// The output speed (B9600, B115200, ...) that the tty `node` is set to
// now, as whoever holds it open set it; 0 when it cannot be read.
unsigned tty_speed(const std::string& node);
// The device nodes (under /dev) that process `pid` has open.
std::vector<std::string> open_device_nodes(int pid);
// The udev tags of the device node `node` ("uaccess", ...), from udev's database.
std::vector<std::string> udev_tags(const std::string& node);
