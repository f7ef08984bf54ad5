#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The client's end of the link: bound to 127.0.0.1:client_port, sending to
// 127.0.0.1:server_port.
class UdpSession {
 public:
  UdpSession() = default;
  ~UdpSession();
  UdpSession(const UdpSession&) = delete;
  UdpSession& operator=(const UdpSession&) = delete;

  // False (with the reason in `error`) when the client port cannot be bound.
  bool open(uint16_t server_port, uint16_t client_port, std::string* error);
  void send(const std::string& datagram) const;
  // The next datagram within `timeout`, or nothing.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint16_t server_port_ = 0;
};
