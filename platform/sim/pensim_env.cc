/*
 * Builds an Env that forwards everything to a base environment except HID access, serial port
 * listing and device monitoring, which go to the simulated pen's socket. The HID backend is made
 * once at construction and lives as long as the env. Serial ports and monitors are asked of the
 * socket afresh on each call, so a simulator that appears later is seen.
 */
#include "platform/sim/pensim_env.h"

#include "platform/sim/pensim_link.h"

namespace platform {
namespace {

class PensimEnv final : public EnvWrapper {
 public:
  PensimEnv(Env& base, const std::string& socket_path)
      : EnvWrapper(base), socket_path_(socket_path), hid_(create_pensim_hid_backend(socket_path)) {}

  HidBackend& hid() override { return *hid_; }

  std::vector<serial::PortInfo> serial_ports() override {
    std::vector<serial::PortInfo> ports;
    for (const pensim_link::SerialPortEntry& entry : pensim_link::serial_ports(socket_path_)) {
      ports.push_back({entry.path, entry.friendly_name, entry.hardware_id});
    }
    return ports;
  }

  std::unique_ptr<DeviceMonitor> create_device_monitor() override {
    return create_pensim_device_monitor(socket_path_);
  }

 private:
  const std::string socket_path_;
  const std::unique_ptr<HidBackend> hid_;
};

}  // namespace

std::unique_ptr<Env> create_pensim_env(Env& base, const std::string& socket_path) {
  return std::make_unique<PensimEnv>(base, socket_path);
}

}  // namespace platform
