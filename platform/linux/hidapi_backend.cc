// hidapi on hidraw as the HID backend.
#include <hidapi.h>

#include <mutex>

#include "platform/linux/backends.h"

namespace platform {
namespace {

std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    // Serial numbers are plain ASCII in practice; anything else is kept as
    // a question mark rather than guessed at.
    out += *text < 0x80 ? static_cast<char>(*text) : '?';
  }
  return out;
}

HidDeviceInfo info_of(const hid_device_info& d) {
  HidDeviceInfo info;
  info.path = d.path ? d.path : "";
  info.vendor_id = d.vendor_id;
  info.product_id = d.product_id;
  info.serial_number = narrow(d.serial_number);
  info.interface_number = d.interface_number;
  // On hidraw, hidapi lists every top-level collection of a node with its
  // usage, so a keyboard collection can be told from the vendor one.
  info.usage_page = d.usage_page;
  info.usage = d.usage;
  return info;
}

class HidapiDevice final : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }

  int read(uint8_t* data, size_t length, int timeout_ms) override {
    return hid_read_timeout(device_, data, length, timeout_ms);
  }
  int write(const uint8_t* data, size_t length) override {
    return hid_write(device_, data, length);
  }

 private:
  hid_device* const device_;
};

class HidapiBackend final : public HidBackend {
 public:
  int init() override {
    // hid_init is not safe to run twice at once.
    std::lock_guard<std::mutex> lock(mutex_);
    return hid_init();
  }

  std::vector<HidDeviceInfo> enumerate(uint16_t vendor_id, uint16_t product_id) override {
    std::vector<HidDeviceInfo> found;
    hid_device_info* devices = hid_enumerate(vendor_id, product_id);
    for (const hid_device_info* d = devices; d; d = d->next) found.push_back(info_of(*d));
    hid_free_enumeration(devices);
    return found;
  }

  std::unique_ptr<HidDevice> open(const std::string& path) override {
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidapiDevice>(device);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<HidBackend> create_hidapi_backend() { return std::make_unique<HidapiBackend>(); }

}  // namespace platform
