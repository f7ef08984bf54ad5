#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clientlink/sender_check.h"
#include "events/event_hub.h"
#include "log/rate_limited_line.h"
#include "platform/env.h"

// The client link's limits. The service uses the defaults; tests shrink
// them.
struct ClientLinkSettings {
  // Requests handled at the same time (each on a thread of the hub's pool)
  // and requests waiting for a thread; beyond that the oldest waiting is
  // dropped.
  int parallel_requests = 8;
  size_t waiting_requests = 256;
  // Lines of each kind about dropped datagrams: at most this many ...
  int log_burst = 10;
  // ... in this window.
  uint32_t log_window_ms = 10000;
};

// What the client link does with one received datagram: it checks the
// sender (sender_check.h) before anything else, so that a flood from other
// users' sockets costs one lookup each and a few counted log lines; it parses the request (request_parser.h) and raises
// it on the hub's UDP event. A keep-alive is raised at once on the calling
// thread, so it is answered whatever else waits, and its handler must not
// block; every other request goes through `lane`, which bounds how many
// wait. What is dropped is logged, rate-limited, showing only an excerpt
// of what came (log_excerpt.h).
//
// One thread at a time (the receive thread of the moment).
class RequestIntake {
 public:
  // `lane` (made on `hub`) and `env` outlive the intake.
  RequestIntake(EventHub& hub, TaskLane& lane, platform::Env& env,
                const ClientLinkSettings& settings);

  // One datagram from 127.0.0.1:`source_port`.
  struct Datagram {
    const char* bytes;
    size_t length;
    uint16_t source_port;
    bool truncated;  // longer than the receive buffer: dropped
  };

  // Datagrams that came to `local_port`, in the order received: their
  // senders are looked up all at once, then each is taken in turn.
  void take(const std::vector<Datagram>& datagrams, uint16_t local_port);

 private:
  void take_trusted(const Datagram& datagram);
  bool trusted(const SenderCheck::Verdict& verdict, uint16_t source_port);
  void raise(const UDPEventArgs& request);

  EventHub& hub_;
  TaskLane& lane_;
  SenderCheck senders_;
  RateLimitedLine foreign_log_;
  RateLimitedLine parse_log_;
  RateLimitedLine type_log_;
  RateLimitedLine overflow_log_;
  uint64_t dropped_requests_ = 0;
  uint64_t dropped_foreign_ = 0;
};
