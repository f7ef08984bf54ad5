#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A UDP socket on 127.0.0.1, the client link's transport: bound to a port
// of its own, sending one datagram at a time to a port on the same host.
// One thread may receive while others send.
class LoopbackUdp {
 public:
  LoopbackUdp();
  ~LoopbackUdp();
  LoopbackUdp(const LoopbackUdp&) = delete;
  LoopbackUdp& operator=(const LoopbackUdp&) = delete;

  // Binds to `port` (0: any free one). False, with the reason in `error`,
  // when it cannot.
  bool bind(uint16_t port, std::string* error);
  // The port bound, 0 before.
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  // Sends `datagram` to 127.0.0.1:`port`; false when it could not go.
  bool send_to(uint16_t port, const std::string& datagram) const;
  // The next datagram, or nothing when none comes within `timeout`.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const;

 private:
  int fd_;
  uint16_t port_ = 0;
};
