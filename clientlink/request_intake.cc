/*
 * Turns received datagrams into hub events. take looks up all senders at once and drops untrusted
 * ones with a counted warning. It then parses each trusted datagram and raises it: a keep-alive on
 * this thread, anything else through the lane. Each kind of drop has its own rate-limited line, so
 * a flood of one kind cannot silence the others.
 */
#include "clientlink/request_intake.h"

#include <cerrno>
#include <string>

#include "clientlink/log_excerpt.h"
#include "clientlink/message_names.h"
#include "clientlink/request_parser.h"
#include "log/log_sink.h"

namespace {

// All four log lines share the burst and window from the settings and use env's clock; only the
// level differs.
RateLimitedLine dropped_line(int level, const ClientLinkSettings& settings, platform::Env& env) {
  return RateLimitedLine(level, settings.log_burst,
                         std::chrono::milliseconds(settings.log_window_ms),
                         RateLimitedLine::clock_of(env));
}

}  // namespace

RequestIntake::RequestIntake(EventHub& hub, TaskLane& lane, platform::Env& env,
                             const ClientLinkSettings& settings)
    : hub_(hub),
      lane_(lane),
      senders_(env),
      foreign_log_(dropped_line(kLogWarning, settings, env)),
      parse_log_(dropped_line(kLogError, settings, env)),
      type_log_(dropped_line(kLogError, settings, env)),
      overflow_log_(dropped_line(kLogWarning, settings, env)) {}

void RequestIntake::take(const std::vector<Datagram>& datagrams, uint16_t local_port) {
  std::vector<uint16_t> source_ports;
  source_ports.reserve(datagrams.size());
  for (const Datagram& datagram : datagrams) source_ports.push_back(datagram.source_port);
  // The loop below takes verdicts[i] as the verdict for datagrams[i], so the ports are passed in
  // datagram order.
  const std::vector<SenderCheck::Verdict> verdicts = senders_.check_all(source_ports, local_port);
  for (size_t i = 0; i < datagrams.size(); ++i) {
    if (trusted(verdicts[i], datagrams[i].source_port)) take_trusted(datagrams[i]);
  }
}

void RequestIntake::take_trusted(const Datagram& datagram) {
  const char* bytes = datagram.bytes;
  const size_t length = datagram.length;
  // A truncated datagram is never parsed, and its log line shows -1 and EMSGSIZE rather than any
  // of its bytes.
  if (datagram.truncated) {
    parse_log_.write([] { return std::to_string(-1) + ":" + std::to_string(EMSGSIZE); });
    return;
  }
  UDPEventArgs request;
  std::string bad_member;
  switch (parse_request(bytes, length, &request, &bad_member)) {
    case ParseResult::kRequest:
      raise(request);
      return;
    case ParseResult::kNotJson:
      parse_log_.write([&] {
        return "Parse message error:" + log_excerpt(datagram_text(bytes, length));
      });
      return;
    case ParseResult::kWrongType:
      type_log_.write([&] {
        return "Request with a member of the wrong type (" + bad_member +
               "):" + log_excerpt(datagram_text(bytes, length));
      });
      return;
  }
}

bool RequestIntake::trusted(const SenderCheck::Verdict& verdict, uint16_t source_port) {
  // Any standing other than kTrusted is dropped, whether the socket is another user's or gone, and
  // dropped_foreign_ counts both.
  if (verdict.standing == SenderCheck::kTrusted) return true;
  ++dropped_foreign_;
  foreign_log_.write([&] {
    const std::string why = verdict.standing == SenderCheck::kForeign
                                ? "its socket belongs to user " +
                                      std::to_string(verdict.foreign_owner)
                                : "no socket has that port any more";
    return "Dropped a datagram from port " + std::to_string(source_port) + ": " + why + " (" +
           std::to_string(dropped_foreign_) + " dropped so far)";
  });
  return false;
}

void RequestIntake::raise(const UDPEventArgs& request) {
  // A keep-alive skips the lane and is handled on this thread, so a full lane cannot delay its
  // answer.
  if (request.kind == kReqKeepalive) {
    UDPEventArgs copy = request;
    EventHub::raise(hub_.udp_event, copy);
    return;
  }
  // When the lane does not accept the request, the drop is counted and logged, rate-limited.
  if (EventHub::raise_async_on(lane_, hub_.udp_event, request)) return;
  ++dropped_requests_;
  overflow_log_.write([&] {
    return "Too many requests waiting: dropped the oldest (" +
           std::to_string(dropped_requests_) + " dropped so far)";
  });
}
