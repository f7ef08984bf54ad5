// A UDP socket on 127.0.0.1 for tests that play another user of the machine
// (run through setpriv). Usage: udp_stranger PORT (0: any free one). Prints
// "port N" once bound ("bind failed" and status 1 when it cannot be), then
// "got TEXT" for every datagram that arrives (a trailing line feed left
// out), and sends TEXT to 127.0.0.1:P for every input line "send P TEXT".
// Ends with its input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int bound_socket(uint16_t port, uint16_t* bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *bound = ntohs(address.sin_port);
  return fd;
}

void send_line(int fd, const std::string& line) {
  const size_t space = line.find(' ', 5);
  if (line.compare(0, 5, "send ") != 0 || space == std::string::npos) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(line.substr(5, space - 5).c_str())));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string text = line.substr(space + 1);
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void print_received(int fd) {
  char buffer[65536];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0) return;
  std::string text(buffer, static_cast<size_t>(n));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::cout << "got " << text << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t bound = 0;
  const int fd = bound_socket(static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0), &bound);
  if (fd < 0) {
    std::cout << "bind failed" << std::endl;
    return 1;
  }
  std::cout << "port " << bound << std::endl;
  std::string pending;
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
  while (poll(watched, 2, -1) > 0) {
    if (watched[1].revents & POLLIN) print_received(fd);
    if (!(watched[0].revents & (POLLIN | POLLHUP))) continue;
    char chunk[4096];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return 0;
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      send_line(fd, pending.substr(0, end));
    }
  }
  return 0;
}
