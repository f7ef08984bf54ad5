#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A test's end of the client link: a UDP socket bound to an ephemeral port
// on 127.0.0.1 that sends requests and receives what the service sends.
class UdpPeer {
 public:
  UdpPeer();
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  uint16_t port() const { return port_; }
  void send_to(uint16_t port, const std::string& datagram) const;
  // The next datagram, or nothing when none arrives within `timeout`.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const;

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A port that was free a moment ago.
uint16_t free_udp_port();
