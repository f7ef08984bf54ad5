/*
 * Sorts the owner of each loopback UDP socket, as the environment reports it, into trusted (the
 * service's own user or root), foreign, or no socket, remembering nothing between calls.
 */
#include "clientlink/sender_check.h"

namespace {
constexpr uint32_t kRoot = 0;
}  // namespace

SenderCheck::SenderCheck(platform::Env& env) : env_(env), own_user_(env.user_id()) {}

SenderCheck::Verdict SenderCheck::check(uint16_t port, uint16_t peer_port) const {
  return check_all({port}, peer_port)[0];
}

std::vector<SenderCheck::Verdict> SenderCheck::check_all(const std::vector<uint16_t>& ports,
                                                         uint16_t peer_port) const {
  std::vector<Verdict> verdicts;
  for (const std::optional<uint32_t>& owner : env_.loopback_udp_owners(ports, peer_port)) {
    verdicts.push_back(judge(owner));
  }
  return verdicts;
}

SenderCheck::Verdict SenderCheck::judge(const std::optional<uint32_t>& owner) const {
  if (!owner) return Verdict{kNoSocket, 0};
  // Only owner 0 or the user id captured at construction is trusted; a foreign verdict carries the
  // owner's id.
  if (*owner != own_user_ && *owner != kRoot) return Verdict{kForeign, *owner};
  return Verdict{kTrusted, 0};
}
