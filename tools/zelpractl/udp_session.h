#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/loopback_udp.h"

// The client's end of the link: bound to 127.0.0.1:client_port, sending to
// 127.0.0.1:server_port.
class UdpSession {
 public:
  // False (with the reason in `error`) when the client port cannot be bound.
  bool open(uint16_t server_port, uint16_t client_port, std::string* error);
  void send(const std::string& datagram) const { socket_.send_to(server_port_, datagram); }
  // The next datagram within `timeout` without its line feeds, or nothing.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const;
  int fd() const { return socket_.fd(); }

 private:
  LoopbackUdp socket_;
  uint16_t server_port_ = 0;
};
