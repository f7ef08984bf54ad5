#pragma once
#include <cstdint>
#include <unordered_map>

#include "platform/env.h"

// Decides whether a datagram may drive the service: the socket that sent it
// must belong to the service's own user or to root, so that no other user
// of the machine can start recordings, name paths or flash firmware. UDP
// carries no credentials, so the owner is that of the socket bound to the
// datagram's source port, found through the environment.
//
// A lookup reads the system's socket tables, so each port's answer is kept
// for `recheck_ms` and then looked up afresh. The kernel tells nobody when
// a port is closed and bound again, possibly by someone else; the recheck
// bounds how long an answer can outlive its socket. A datagram whose socket
// is already closed when it is looked at is dropped: its owner cannot be
// known. Receive thread only.
class SenderCheck {
 public:
  enum Standing { kTrusted, kForeign, kNoSocket };
  struct Verdict {
    Standing standing;
    uint32_t foreign_owner;  // for kForeign: an owner that is neither us nor root
  };

  SenderCheck(platform::Env& env, uint32_t recheck_ms);

  Verdict check(uint16_t source_port);

 private:
  struct Entry {
    Verdict verdict;
    uint32_t checked_ms;
  };
  Verdict look_up(uint16_t port);
  void make_room(uint32_t now);

  platform::Env& env_;
  const uint32_t own_user_;
  const uint32_t recheck_ms_;
  std::unordered_map<uint16_t, Entry> answers_;
};
