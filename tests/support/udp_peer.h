#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/loopback_udp.h"

// A test's end of the client link: a UDP socket bound to an ephemeral port
// on 127.0.0.1 that sends requests and receives what the service sends.
class UdpPeer {
 public:
  UdpPeer();

  uint16_t port() const { return socket_.port(); }
  void send_to(uint16_t port, const std::string& datagram) const { socket_.send_to(port, datagram); }
  // The next datagram, or nothing when none arrives within `timeout`.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const {
    return socket_.receive(timeout);
  }

 private:
  LoopbackUdp socket_;
};

// A port that was free a moment ago.
uint16_t free_udp_port();
