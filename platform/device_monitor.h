#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One USB device arriving or leaving. `name` is in the device-interface
// form "\\?\USB#VID_28E9&PID_038C#<serial>#{A5DCBF10-6530-11D2-901F-00C04FB951ED}"
// so that handlers can test it by substring.
struct DeviceChange {
  enum class Kind { kArrival, kRemoval };
  Kind kind = Kind::kArrival;
  std::string name;
};

// Builds the device-interface name from a vendor id, product id (printed as
// four upper-case hex digits) and serial text.
std::string device_interface_name(uint16_t vendor, uint16_t product,
                                  const std::string& serial);

// A source of device-change notifications that a MainLoop can watch.
class DeviceMonitor {
 public:
  virtual ~DeviceMonitor() = default;
  // A descriptor that becomes readable when changes are pending.
  virtual int fd() const = 0;
  // Takes the pending changes; never blocks.
  virtual std::vector<DeviceChange> read_changes() = 0;
};

}  // namespace platform
