// The simulated pen's dongle as a HID backend: enumeration and opening are
// requests on the simulator's socket, and an open device is a connection
// that carries one report per message.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/sim/pensim_env.h"
#include "platform/sim/pensim_link.h"

namespace platform {
namespace {

class PensimHidDevice final : public HidDevice {
 public:
  explicit PensimHidDevice(int fd) : fd_(fd) {}
  ~PensimHidDevice() override { close(fd_); }

  int read(uint8_t* data, size_t length, int timeout_ms) override {
    bool closed = false;
    const auto report = pensim_link::receive_message(fd_, timeout_ms, &closed);
    if (closed) return -1;  // unplugged
    if (!report) return 0;
    const size_t n = std::min(length, report->size());
    std::memcpy(data, report->data(), n);
    return static_cast<int>(n);
  }

  int write(const uint8_t* data, size_t length) override {
    const std::string report(reinterpret_cast<const char*>(data), length);
    return pensim_link::send_message(fd_, report) ? static_cast<int>(length) : -1;
  }

 private:
  const int fd_;
};

// "PATH\tSERIAL\tUSAGE_PAGE\tUSAGE\tINTERFACE"; missing or unreadable numbers
// stay unknown.
HidDeviceInfo parse_interface(const std::string& line) {
  std::istringstream fields(line);
  HidDeviceInfo info;
  std::string page, usage, number;
  std::getline(fields, info.path, '\t');
  std::getline(fields, info.serial_number, '\t');
  std::getline(fields, page, '\t');
  std::getline(fields, usage, '\t');
  std::getline(fields, number, '\t');
  info.usage_page = static_cast<uint16_t>(std::strtoul(page.c_str(), nullptr, 10));
  info.usage = static_cast<uint16_t>(std::strtoul(usage.c_str(), nullptr, 10));
  if (!number.empty()) info.interface_number = std::atoi(number.c_str());
  return info;
}

class PensimHidBackend final : public HidBackend {
 public:
  explicit PensimHidBackend(std::string socket_path) : socket_path_(std::move(socket_path)) {}

  int init() override { return 0; }

  // The simulator plays nothing but the dongle, so its dongles are listed
  // under whatever ids were asked for.
  std::vector<HidDeviceInfo> enumerate(uint16_t vendor, uint16_t product) override {
    std::vector<HidDeviceInfo> found;
    std::string reply;
    const int fd = pensim_link::request(socket_path_, pensim_link::kEnumerate, &reply);
    if (fd < 0) return found;
    close(fd);
    std::istringstream lines(reply);
    for (std::string line; std::getline(lines, line);) {
      HidDeviceInfo info = parse_interface(line);
      info.vendor_id = vendor;
      info.product_id = product;
      found.push_back(info);
    }
    return found;
  }

  std::unique_ptr<HidDevice> open(const std::string& path) override {
    std::string reply;
    const int fd = pensim_link::request(socket_path_, std::string(pensim_link::kOpen) + path, &reply);
    if (fd < 0) return nullptr;
    if (reply != pensim_link::kOk) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PensimHidDevice>(fd);
  }

 private:
  const std::string socket_path_;
};

}  // namespace

std::unique_ptr<HidBackend> create_pensim_hid_backend(const std::string& socket_path) {
  return std::make_unique<PensimHidBackend>(socket_path);
}

}  // namespace platform
