#include "clientlink/sender_check.h"

namespace {
// Enough for every client at once; a flood of new ports past it only costs
// lookups.
constexpr size_t kMaxAnswers = 1024;
constexpr uint32_t kRoot = 0;
}  // namespace

SenderCheck::SenderCheck(platform::Env& env, uint32_t recheck_ms)
    : env_(env), own_user_(env.user_id()), recheck_ms_(recheck_ms) {}

SenderCheck::Verdict SenderCheck::check(uint16_t source_port) {
  const uint32_t now = env_.now_ms();
  const auto known = answers_.find(source_port);
  if (known != answers_.end() && now - known->second.checked_ms < recheck_ms_) {
    return known->second.verdict;
  }
  const Verdict verdict = look_up(source_port);
  if (known == answers_.end()) make_room(now);
  answers_[source_port] = Entry{verdict, now};
  return verdict;
}

SenderCheck::Verdict SenderCheck::look_up(uint16_t port) {
  const std::vector<uint32_t> owners = env_.udp_port_owners(port);
  if (owners.empty()) return Verdict{kNoSocket, 0};
  // Several sockets may share a port (SO_REUSEADDR); any of them may have
  // sent the datagram, so all of them must be trusted.
  for (const uint32_t owner : owners) {
    if (owner != own_user_ && owner != kRoot) return Verdict{kForeign, owner};
  }
  return Verdict{kTrusted, 0};
}

void SenderCheck::make_room(uint32_t now) {
  if (answers_.size() < kMaxAnswers) return;
  for (auto it = answers_.begin(); it != answers_.end();) {
    it = now - it->second.checked_ms >= recheck_ms_ ? answers_.erase(it) : std::next(it);
  }
  // Every answer is fresh: a flood of new ports. Starting over costs only
  // lookups.
  if (answers_.size() >= kMaxAnswers) answers_.clear();
}
