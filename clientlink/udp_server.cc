#include "clientlink/udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clientlink/udp_runnable.h"
#include "events/event_hub.h"
#include "log/log_line.h"

namespace {

constexpr int kReceiveTimeoutMs = 10000;
// Room for a burst of requests while the receive thread is busy.
constexpr int kSocketBufferBytes = 1 << 20;

// A UDP socket bound to 127.0.0.1:port; *bound is the port actually bound,
// 0 when binding failed (the socket is returned all the same, and its
// receives then fail and are logged).
int open_bound_socket(int port, uint16_t* bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  timeval timeout{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  *bound = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    LogLine(kLogError) << "UDP server cannot bind 127.0.0.1:" << port << ": "
                       << std::strerror(errno);
    return fd;
  }
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.sin_port);
  return fd;
}

}  // namespace

UDPServer::UDPServer(int port) : UDPServer(port, event_hub()) {}

UDPServer::UDPServer(int port, EventHub& hub) : port_(port), hub_(hub) {}

UDPServer::~UDPServer() { stop(); }

int UDPServer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_ && state_ == kRunning) return 0;
  thread_.reset();
  uint16_t bound = 0;
  const int fd = open_bound_socket(port_, &bound);
  if (fd < 0) {
    LogLine(kLogError) << "UDP server cannot create its socket: " << std::strerror(errno);
    return 0;
  }
  bound_port_ = bound;
  thread_ = std::make_unique<ThreadBase>(std::make_unique<UDPRunnable>(hub_, fd));
  thread_->start();
  thread_->runnable().set_running(true);
  LogLine(kLogInfo) << "Starting UDP server, host: 127.0.0.1:" << (bound ? bound : port_);
  state_ = kRunning;
  return 0;
}

void UDPServer::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == kRunning && thread_) {
    thread_->runnable().set_running(false);
    thread_->join();
    thread_.reset();
  }
  state_ = kStopped;
}
