#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "platform/sim/pensim_env.h"

// Waits (bounded, not measured) until the simulated pen lists its serial
// port (`present`) or lists none: a plug or unplug line takes effect once
// pensim has read it.
inline bool wait_for_pensim_port(const std::string& socket, bool present) {
  const auto env = platform::create_pensim_env(platform::default_env(), socket);
  for (int i = 0; i < 500; ++i) {
    if (env->serial_ports().empty() != present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
