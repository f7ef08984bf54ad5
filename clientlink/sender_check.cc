#include "clientlink/sender_check.h"

namespace {
constexpr uint32_t kRoot = 0;
}  // namespace

SenderCheck::SenderCheck(platform::Env& env) : env_(env), own_user_(env.user_id()) {}

SenderCheck::Verdict SenderCheck::check(uint16_t port, uint16_t peer_port) const {
  const std::optional<uint32_t> owner = env_.loopback_udp_owner(port, peer_port);
  if (!owner) return Verdict{kNoSocket, 0};
  if (*owner != own_user_ && *owner != kRoot) return Verdict{kForeign, *owner};
  return Verdict{kTrusted, 0};
}
