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
// Datagrams read at once when several wait: a flood is then read, and its
// senders looked up, a batch at a time rather than one call each.
constexpr size_t kBatch = 32;
}  // namespace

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
  std::vector<char> buffers(kBatch * kReceiveBufferSize);
  while (running()) {
    try {
      receive_batch(buffers.data());
    } catch (const Poco::Exception& e) {
      std::cerr << e.displayText() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
}

void UDPRunnable::receive_batch(char* buffers) {
  iovec io[kBatch];
  sockaddr_in sources[kBatch] = {};
  mmsghdr messages[kBatch] = {};
  for (size_t i = 0; i < kBatch; ++i) {
    io[i] = iovec{buffers + i * kReceiveBufferSize, kReceiveBufferSize};
    messages[i].msg_hdr.msg_name = &sources[i];
    messages[i].msg_hdr.msg_namelen = sizeof sources[i];
    messages[i].msg_hdr.msg_iov = &io[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // Waits (up to the socket's receive time-out) for the first datagram
  // only, then takes what else is already there.
  const int n = recvmmsg(socket_, messages, kBatch, MSG_WAITFORONE, nullptr);
  const int error = errno;
  if (!running()) return;
  if (n <= 0) {
    // The time-out (and an interrupted wait) only means a quiet client: it
    // is kept out of the log file unless debugging is asked for.
    const bool quiet = error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
    LogLine(quiet ? kLogDebug : kLogError) << -1 << ":" << error;
    // Only the receive time-out paces this loop; after any other failure
    // (an unbound socket, say) wait a little instead of spinning.
    if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  std::vector<RequestIntake::Datagram> datagrams;
  datagrams.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    datagrams.push_back(RequestIntake::Datagram{
        static_cast<const char*>(io[i].iov_base), messages[i].msg_len,
        ntohs(sources[i].sin_port), (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0});
  }
  intake_.take(datagrams, local_port_);
}
