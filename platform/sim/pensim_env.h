#pragma once
#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

// The environment of a service whose dongle is the simulated pen listening
// on `socket_path`: its HID interface, its serial port and its arrivals and
// removals replace this machine's; everything else is `base`'s. Never null
// (a simulator that cannot be reached simply has no devices).
std::unique_ptr<Env> create_pensim_env(Env& base, const std::string& socket_path);

// The simulated pen's pieces, for the environment and its tests.
std::unique_ptr<HidBackend> create_pensim_hid_backend(const std::string& socket_path);
// Null when the simulator cannot be reached.
std::unique_ptr<DeviceMonitor> create_pensim_device_monitor(const std::string& socket_path);

}  // namespace platform
