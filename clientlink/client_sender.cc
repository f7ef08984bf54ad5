#include "clientlink/client_sender.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>

#include "clientlink/sender_check.h"
#include "log/log_sink.h"
#include "log/rate_limited_line.h"
#include "util/compact_json.h"
#include "util/loopback_udp.h"

namespace {

std::atomic<int> g_client_port{0};

// At most this many lines about withheld messages in any window of
// kWithheldLogWindowMs.
constexpr int kWithheldLogBurst = 10;
constexpr uint32_t kWithheldLogWindowMs = 10000;

// The one socket every message to the client leaves from. Datagrams sent
// from several threads at once go out whole, each by one call. Never
// destroyed: a pool thread may still reply while the process ends.
const LoopbackUdp& reply_socket() {
  static const LoopbackUdp* socket = [] {
    auto* made = new LoopbackUdp;
    // Bound at once, so that the port replies leave from is known to the
    // check of the client's socket.
    std::string ignored;
    made->bind(0, &ignored);
    // Nothing is read from it: whatever someone sends to it may take only
    // the smallest buffer.
    const int smallest = 1;
    setsockopt(made->fd(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    return made;
  }();
  return *socket;
}

// What was withheld from another user on the client port: a count and a
// few log lines. Never destroyed, like the socket.
struct Withheld {
  std::mutex mutex;
  RateLimitedLine log{kLogWarning, kWithheldLogBurst,
                      std::chrono::milliseconds(kWithheldLogWindowMs),
                      RateLimitedLine::clock_of(platform::default_env())};
  uint64_t count = 0;  // guarded by mutex, as log is
};

void count_withheld(uint16_t port, uint32_t owner) {
  static Withheld* withheld = new Withheld;
  std::lock_guard<std::mutex> lock(withheld->mutex);
  ++withheld->count;
  withheld->log.write([&] {
    return "Withheld a message to the client port " + std::to_string(port) +
           ": its socket belongs to user " + std::to_string(owner) + " (" +
           std::to_string(withheld->count) + " withheld so far)";
  });
}

// Whether the socket on the client port may be sent to now.
bool client_may_receive(uint16_t port, uint16_t from_port) {
  const SenderCheck::Verdict verdict =
      SenderCheck(platform::default_env()).check(port, from_port);
  if (verdict.standing == SenderCheck::kForeign) count_withheld(port, verdict.foreign_owner);
  return verdict.standing == SenderCheck::kTrusted;
}

}  // namespace

void set_client_port(int port) { g_client_port = port; }
int client_port() { return g_client_port; }

void send_to_client(const Json::Value& message) {
  const uint16_t port = static_cast<uint16_t>(g_client_port.load() & 0xFFFF);
  const LoopbackUdp& socket = reply_socket();
  if (!client_may_receive(port, socket.port())) return;
  socket.send_to(port, compact_json_line(message));
}

Json::Value client_message(const char* name) {
  Json::Value message(Json::objectValue);
  message["req"] = name;
  return message;
}

Json::Value client_message(const char* name, const Json::Value& data) {
  Json::Value message = client_message(name);
  message["data"] = data;
  return message;
}

void send_reply(OutgoingName name, const Json::Value& data) {
  send_to_client(data.isNull() ? client_message(kOutgoingNames[name])
                               : client_message(kOutgoingNames[name], data));
}
