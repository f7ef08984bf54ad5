/*
 * Wraps one UDP socket on 127.0.0.1. The constructor opens it, bind gives it a port, send_to sends
 * single datagrams to another local port, and receive waits in poll before reading one datagram.
 */
#include "util/loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// When socket fails, fd_ is -1, and bind later reports that as an error.
LoopbackUdp::LoopbackUdp() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

LoopbackUdp::~LoopbackUdp() {
  if (fd_ >= 0) close(fd_);
}

bool LoopbackUdp::bind(uint16_t port, std::string* error) {
  sockaddr_in address = loopback(port);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  // Reads back the port actually bound, which the kernel chooses when port was 0.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

bool LoopbackUdp::send_to(uint16_t port, const std::string& datagram) const {
  const sockaddr_in to = loopback(port);
  return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                sizeof to) == static_cast<ssize_t>(datagram.size());
}

std::optional<std::string> LoopbackUdp::receive(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  // poll returns 0 on timeout and -1 on error, and both give nothing here. A negative timeout
  // waits without limit.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buffer[65536];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}
