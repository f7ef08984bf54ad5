/*
 * Wraps a loopback socket as the console's link: it binds the client port, keeps the server port
 * for send, and strips trailing line feeds from each datagram received.
 */
#include "tools/zelpractl/udp_session.h"

bool UdpSession::open(uint16_t server_port, uint16_t client_port, std::string* error) {
  server_port_ = server_port;
  if (socket_.bind(client_port, error)) return true;
  *error += " (is another client running?)";
  return false;
}

std::optional<std::string> UdpSession::receive(std::chrono::milliseconds timeout) const {
  std::optional<std::string> text = socket_.receive(timeout);
  while (text && !text->empty() && text->back() == '\n') text->pop_back();
  return text;
}
