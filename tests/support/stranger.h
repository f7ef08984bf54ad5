#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

// Another user of the machine, for tests of what the service lets other
// users do. Only root can act as another user (through setpriv); elsewhere
// stranger_user() is nullopt and stranger_skip_reason() says why.
std::optional<uint32_t> stranger_user();
std::string stranger_skip_reason();

// A UDP socket of the stranger on 127.0.0.1 (udp_stranger run as that user).
class StrangerUdp {
 public:
  // Binds `port` (0: any free one); bound() is false when it could not.
  explicit StrangerUdp(uint16_t port = 0);

  bool bound() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  void send_to(uint16_t port, const std::string& text);
  // Whether a datagram holding `text` has arrived within `timeout`.
  bool received(const std::string& text, std::chrono::milliseconds timeout) const;
  // Everything received so far, one "got TEXT" line each.
  std::string received_lines() const { return process_->out(); }

 private:
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};
