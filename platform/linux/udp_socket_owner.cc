// Who owns a loopback UDP socket, asked of the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG) for the one socket that a given datagram would reach:
// a hash lookup in the kernel, with the ports as the key, not a walk through
// every socket of the machine.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/backends.h"

namespace platform {

namespace {

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The request for the UDP socket that would take a datagram from
// 127.0.0.1:from_port to 127.0.0.1:port. For one socket (no dump) the
// kernel reads the "source" of the request as the datagram's sender and the
// "destination" as the socket looked for.
DiagRequest lookup_request(uint16_t port, uint16_t from_port) {
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_UDP;
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = htons(from_port);
  request.body.id.idiag_dport = htons(port);
  request.body.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  request.body.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// The owner in the kernel's answer; nullopt for an error (no such socket)
// or anything unexpected.
std::optional<uint32_t> owner_in(const char* answer, ssize_t length) {
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) ||
      !NLMSG_OK(header, static_cast<size_t>(length)) ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  inet_diag_msg message;
  std::memcpy(&message, NLMSG_DATA(header), sizeof message);
  return message.idiag_uid;
}

}  // namespace

std::optional<uint32_t> loopback_udp_owner(uint16_t port, uint16_t from_port) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  const DiagRequest request = lookup_request(port, from_port);
  // Room for one socket's answer with its attributes, or an error.
  alignas(nlmsghdr) char answer[1024];
  ssize_t received = -1;
  if (send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    do {
      received = recv(fd, answer, sizeof answer, 0);
    } while (received < 0 && errno == EINTR);
  }
  close(fd);
  return owner_in(answer, received);
}

}  // namespace platform
