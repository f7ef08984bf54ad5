/*
 * Speaks the simulator's seqpacket protocol. connect_to opens a connection, and send_message and
 * receive_message move one whole message each. request combines them into a connect, send and
 * await-reply exchange that leaves the connection open for the caller. serial_ports builds on
 * request and parses its tab-separated reply.
 */
#include "platform/sim/pensim_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pensim_link {

std::string socket_path() {
  const char* path = std::getenv("ZELPRA_PENSIM");
  return path ? path : "";
}

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An empty path means no simulator; a path must leave room for its terminating NUL, which the
  // memcpy below copies too.
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_message(int fd, const std::string& message) {
  // MSG_NOSIGNAL turns a peer that has gone into a failed send instead of SIGPIPE; a short send
  // also counts as failure.
  return send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size());
}

std::optional<std::string> receive_message(int fd, int timeout_ms, bool* closed) {
  *closed = false;
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready == 0) return std::nullopt;
  // A message longer than this buffer is cut to 4096 bytes and the rest of it discarded.
  char buffer[4096];
  // A poll error is handled like a closed peer, not like a time-out.
  const ssize_t n = ready < 0 ? -1 : recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) {
    *closed = true;
    return std::string();
  }
  return std::string(buffer, static_cast<size_t>(n));
}

int request(const std::string& path, const std::string& request, std::string* reply) {
  const int fd = connect_to(path);
  if (fd < 0) return -1;
  bool closed = false;
  std::optional<std::string> answer;
  // The first reply gets two seconds; a failed send leaves answer empty, so it also ends in -1.
  if (send_message(fd, request)) answer = receive_message(fd, 2000, &closed);
  if (!answer || closed) {
    close(fd);
    return -1;
  }
  *reply = *answer;
  return fd;
}

std::vector<SerialPortEntry> serial_ports(const std::string& path) {
  std::string reply;
  const int fd = request(path, kSerialPorts, &reply);
  if (fd < 0) return {};
  close(fd);
  std::vector<SerialPortEntry> ports;
  std::istringstream lines(reply);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find('\t');
    // Lines without two tabs are skipped; the hardware ID is everything after the second tab.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    ports.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                     line.substr(second + 1)});
  }
  return ports;
}

}  // namespace pensim_link
