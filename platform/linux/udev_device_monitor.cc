#include <libudev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_monitor.h"
#include "platform/linux/backends.h"

namespace platform {

std::string device_interface_name(uint16_t vendor, uint16_t product,
                                  const std::string& serial) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", vendor, product);
  return std::string("\\\\?\\USB#") + ids + "#" + serial +
         "#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
}

namespace {

// The kernel's PRODUCT property ("28e9/38c/100") is present on both add and
// remove events, unlike the sysfs attributes, which are gone on removal.
bool parse_product(const char* product, unsigned* vendor, unsigned* model) {
  return product && std::sscanf(product, "%x/%x/", vendor, model) == 2;
}

std::string property(udev_device* device, const char* key) {
  const char* value = udev_device_get_property_value(device, key);
  return value ? value : "";
}

class UdevDeviceMonitor final : public DeviceMonitor {
 public:
  UdevDeviceMonitor(udev* context, udev_monitor* monitor)
      : udev_(context), monitor_(monitor) {}
  ~UdevDeviceMonitor() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }

  int fd() const override { return udev_monitor_get_fd(monitor_); }

  std::vector<DeviceChange> read_changes() override {
    std::vector<DeviceChange> changes;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      add_change(device, &changes);
      udev_device_unref(device);
    }
    return changes;
  }

 private:
  static void add_change(udev_device* device, std::vector<DeviceChange>* out) {
    const char* action = udev_device_get_action(device);
    if (!action) return;
    DeviceChange change;
    if (std::strcmp(action, "add") == 0) {
      change.kind = DeviceChange::Kind::kArrival;
    } else if (std::strcmp(action, "remove") == 0) {
      change.kind = DeviceChange::Kind::kRemoval;
    } else {
      return;
    }
    unsigned vendor = 0, model = 0;
    if (!parse_product(udev_device_get_property_value(device, "PRODUCT"), &vendor,
                       &model)) {
      return;
    }
    std::string serial = property(device, "ID_SERIAL_SHORT");
    if (serial.empty()) {
      const char* sysname = udev_device_get_sysname(device);
      serial = sysname ? sysname : "";
    }
    change.name = device_interface_name(static_cast<uint16_t>(vendor),
                                        static_cast<uint16_t>(model), serial);
    out->push_back(std::move(change));
  }

  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> create_udev_device_monitor() {
  udev* context = udev_new();
  if (!context) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevDeviceMonitor>(context, monitor);
}

}  // namespace platform
