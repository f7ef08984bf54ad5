#include "clientlink/udp_runnable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/Exception.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "clientlink/request_intake.h"
#include "log/log_line.h"

namespace {
constexpr size_t kReceiveBufferSize = 51200;
}

UDPRunnable::UDPRunnable(RequestIntake& intake, int socket, uint16_t local_port)
    : intake_(intake), socket_(socket), local_port_(local_port) {}

UDPRunnable::~UDPRunnable() {
  close(socket_);
  std::cout << "Server Socketreleased" << std::endl;
}

void UDPRunnable::set_running(bool running) {
  RunnableBase::set_running(running);
  // A shut-down socket makes the blocked receive return at once, so a stop
  // does not wait for the receive time-out.
  if (!running) shutdown(socket_, SHUT_RDWR);
}

void UDPRunnable::run() {
  std::vector<char> buffer(kReceiveBufferSize);
  while (running()) {
    try {
      receive_one(buffer.data(), buffer.size());
    } catch (const Poco::Exception& e) {
      std::cerr << e.displayText() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
}

void UDPRunnable::receive_one(char* buffer, size_t size) {
  iovec io{buffer, size};
  sockaddr_in source{};
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  const ssize_t n = recvmsg(socket_, &message, 0);
  const int error = errno;
  if (!running()) return;
  if (n < 0) {
    // The time-out (and an interrupted wait) only means a quiet client: it
    // is kept out of the log file unless debugging is asked for.
    const bool quiet = error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
    LogLine(quiet ? kLogDebug : kLogError) << n << ":" << error;
    // Only the receive time-out paces this loop; after any other failure
    // (an unbound socket, say) wait a little instead of spinning.
    if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  const uint16_t source_port = ntohs(source.sin_port);
  if (message.msg_flags & MSG_TRUNC) {
    intake_.take_oversized(source_port, local_port_);
    return;
  }
  intake_.take(buffer, static_cast<size_t>(n), source_port, local_port_);
}
