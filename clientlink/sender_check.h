#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/env.h"

// Decides whether a loopback UDP socket belongs to the service's own user
// or to root: the only ones who may drive the service, and the only ones it
// tells anything. UDP carries no credentials, so the owner is that of the
// socket the kernel would deliver to, looked up through the environment.
//
// Nothing is remembered between checks: a port can be closed and bound
// again by another user at any moment, so every datagram and every message
// is checked on its own. A socket that is already closed when it is looked
// at has no owner that can be known (kNoSocket). Safe from any thread.
class SenderCheck {
 public:
  enum Standing { kTrusted, kForeign, kNoSocket };
  struct Verdict {
    Standing standing;
    uint32_t foreign_owner;  // for kForeign: an owner that is neither us nor root
  };

  explicit SenderCheck(platform::Env& env);

  // The standing of the socket on 127.0.0.1:`port` that a datagram from
  // 127.0.0.1:`peer_port` reaches: for a received datagram, its source port
  // and the port it came to; for a message to send, the destination and
  // the port it leaves from.
  Verdict check(uint16_t port, uint16_t peer_port) const;
  // The standings of the sockets on each of `ports` at once (in order), all
  // with the same `peer_port`: one exchange with the system for a batch of
  // received datagrams.
  std::vector<Verdict> check_all(const std::vector<uint16_t>& ports, uint16_t peer_port) const;

 private:
  Verdict judge(const std::optional<uint32_t>& owner) const;

  platform::Env& env_;
  const uint32_t own_user_;
};
