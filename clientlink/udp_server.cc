/*
 * Runs the client link's receive side. start binds a loopback UDP socket and hands it to a
 * UDPRunnable on its own thread, which passes datagrams to a RequestIntake feeding a task lane
 * made from the hub. start and stop share one mutex, so a thread is never started and joined at
 * the same time. state_ and bound_port_ are atomics, read without it.
 */
#include "clientlink/udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "clientlink/udp_runnable.h"
#include "events/event_hub.h"
#include "log/log_line.h"

namespace {

constexpr int kReceiveTimeoutMs = 10000;
// Room for a burst of requests while the receive thread is busy.
constexpr int kSocketBufferBytes = 1 << 20;

// A UDP socket bound to 127.0.0.1:port, and in *bound the port it got; -1
// with errno set when there is none.
int open_bound_socket(int port, uint16_t* bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  // 10000 ms splits into 10 s and 0 µs; this bounds each blocking receive.
  timeval timeout{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int error = errno;
    close(fd);
    // close may overwrite errno, so the bind error is put back for cannot_listen's message.
    errno = error;
    return -1;
  }
  socklen_t length = sizeof local;
  // With port 0 the kernel picks a free port; getsockname reads back the one chosen.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.sin_port);
  return fd;
}

}  // namespace

UDPServer::UDPServer(int port) : UDPServer(port, event_hub(), platform::default_env()) {}

UDPServer::UDPServer(int port, EventHub& hub, platform::Env& env,
                     const ClientLinkSettings& settings)
    : port_(port),
      env_(env),
      lane_(hub.make_lane(settings.parallel_requests, settings.waiting_requests)),
      intake_(std::make_unique<RequestIntake>(hub, *lane_, env, settings)) {}

UDPServer::~UDPServer() { stop(); }

int UDPServer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A server that is running is never rebound; otherwise any leftover thread is dropped before a
  // new socket is opened.
  if (thread_ && state_ == kRunning) return 0;
  thread_.reset();
  uint16_t bound = 0;
  const int fd = open_bound_socket(port_, &bound);
  if (fd < 0) {
    bound_port_ = 0;
    state_ = kStopped;
    cannot_listen(errno);
    return -1;
  }
  bound_port_ = bound;
  thread_ = std::make_unique<ThreadBase>(std::make_unique<UDPRunnable>(*intake_, fd, bound));
  thread_->start();
  // The runnable's flag already starts true, so this only makes the running state explicit once
  // the thread exists.
  thread_->runnable().set_running(true);
  LogLine(kLogInfo) << "Starting UDP server, host: 127.0.0.1:" << bound;
  state_ = kRunning;
  return 0;
}

void UDPServer::cannot_listen(int error) {
  const std::string line = "Cannot listen for the client on 127.0.0.1:" + std::to_string(port_) +
                           ": " + std::strerror(error);
  std::cerr << line << std::endl;
  LogLine(kLogError) << line;
  env_.exit_process(kExitCannotListen);
}

void UDPServer::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == kRunning && thread_) {
    // Clearing the flag also shuts the socket down, so join returns without waiting out the 10 s
    // receive time-out.
    thread_->runnable().set_running(false);
    thread_->join();
    thread_.reset();
  }
  state_ = kStopped;
}
