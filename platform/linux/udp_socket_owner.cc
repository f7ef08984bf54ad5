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
#include <mutex>
#include <vector>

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
DiagRequest lookup_request(uint16_t port, uint16_t from_port, uint32_t sequence) {
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_seq = sequence;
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

// Room for one socket's answer with its attributes, or an error.
struct Answer {
  alignas(nlmsghdr) char bytes[512];
};

// Takes one answer of the kernel into `owners` (by its sequence number, the
// index of its port): the socket's owner; nothing for an error (no such
// socket).
void take_answer(const Answer& answer, size_t length, std::vector<std::optional<uint32_t>>* owners) {
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.bytes);
  if (!NLMSG_OK(header, length) || header->nlmsg_seq >= owners->size()) return;
  if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
      header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    inet_diag_msg message;
    std::memcpy(&message, NLMSG_DATA(header), sizeof message);
    (*owners)[header->nlmsg_seq] = message.idiag_uid;
  }
}

// Reads the answers waiting on `fd` into `owners`, up to `expected`; how
// many there were.
size_t take_answers(int fd, size_t expected, std::vector<std::optional<uint32_t>>* owners) {
  std::vector<Answer> answers(expected);
  std::vector<iovec> io(expected);
  std::vector<mmsghdr> messages(expected);
  for (size_t i = 0; i < expected; ++i) {
    io[i] = iovec{answers[i].bytes, sizeof answers[i].bytes};
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_iov = &io[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  size_t taken = 0;
  while (taken < expected) {
    const int n = recvmmsg(fd, &messages[taken], static_cast<unsigned>(expected - taken),
                           MSG_DONTWAIT, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (size_t i = taken; i < taken + static_cast<size_t>(n); ++i) {
      take_answer(answers[i], messages[i].msg_len, owners);
    }
    taken += static_cast<size_t>(n);
  }
  return taken;
}

// Netlink sockets kept open between lookups: opening and closing one costs
// as much as the lookup itself, and a flood of datagrams asks for one each.
// A socket is used by one lookup at a time; as many stay open as lookups
// ever ran at once, at most kMaxIdle.
class DiagSockets {
 public:
  int take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        const int fd = idle_.back();
        idle_.pop_back();
        return fd;
      }
    }
    return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  }
  // `fd` after a whole exchange, or after a failed one (then closed: an
  // answer may be left unread).
  void give_back(int fd, bool whole) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (whole && idle_.size() < kMaxIdle) {
        idle_.push_back(fd);
        return;
      }
    }
    close(fd);
  }

 private:
  static constexpr size_t kMaxIdle = 8;
  std::mutex mutex_;
  std::vector<int> idle_;
};

DiagSockets& diag_sockets() {
  static auto* sockets = new DiagSockets;  // never destroyed: any thread may look up at exit
  return *sockets;
}

}  // namespace

std::vector<std::optional<uint32_t>> loopback_udp_owners(const std::vector<uint16_t>& ports,
                                                         uint16_t from_port) {
  std::vector<std::optional<uint32_t>> owners(ports.size());
  if (ports.empty()) return owners;
  const int fd = diag_sockets().take();
  if (fd < 0) return owners;
  // One message with every request: the kernel answers each, in order,
  // before the send returns, so the answers are all there to be read.
  std::vector<DiagRequest> requests;
  requests.reserve(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    requests.push_back(lookup_request(ports[i], from_port, static_cast<uint32_t>(i)));
  }
  const size_t bytes = requests.size() * sizeof(DiagRequest);
  const bool sent = send(fd, requests.data(), bytes, 0) == static_cast<ssize_t>(bytes);
  const size_t answers = sent ? take_answers(fd, ports.size(), &owners) : 0;
  diag_sockets().give_back(fd, answers == ports.size());
  return owners;
}

}  // namespace platform
