#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One HID interface (one top-level collection) as enumeration lists it.
struct HidDeviceInfo {
  std::string path;           // what open() takes
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial_number;  // UTF-8; empty when the device has none
  int interface_number = -1;  // -1 when unknown
  // The collection's usage page and usage (0x01/0x06 a keyboard, 0xFF00 and
  // up vendor-defined); 0 when the backend cannot tell.
  uint16_t usage_page = 0;
  uint16_t usage = 0;
};

// One open HID interface; closed when destroyed. One thread may read while
// another writes; destruction must not overlap either.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  // Reads one input report (without a report number in front) into `data`:
  // the bytes read, 0 when nothing came within `timeout_ms`, -1 on an error
  // (the device is gone; reading on only fails again).
  virtual int read(uint8_t* data, size_t length, int timeout_ms) = 0;
  // Writes one output report whose first byte is the report number; the
  // bytes written or -1.
  virtual int write(const uint8_t* data, size_t length) = 0;

 protected:
  HidDevice() = default;
};

// The HID library: finds and opens devices. A backend keeps whatever state
// it needs in itself. Every method is safe from any thread and throws
// nothing.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  HidBackend(const HidBackend&) = delete;
  HidBackend& operator=(const HidBackend&) = delete;

  // Prepares the library; 0, or -1 when it cannot work at all.
  virtual int init() = 0;
  // The interfaces with these ids (0 matches any), in the library's order;
  // empty when there are none or enumeration fails.
  virtual std::vector<HidDeviceInfo> enumerate(uint16_t vendor_id, uint16_t product_id) = 0;
  // The interface at `path`, or null when it cannot be opened.
  virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;

 protected:
  HidBackend() = default;
};

}  // namespace platform
