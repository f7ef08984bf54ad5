#include "tests/support/udp_peer.h"

#include <sys/socket.h>

UdpPeer::UdpPeer() {
  // Room for bursts: a test may let hundreds of replies queue up.
  const int buffer = 4 << 20;
  setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::string error;
  socket_.bind(0, &error);
}

uint16_t free_udp_port() {
  UdpPeer probe;
  return probe.port();
}
