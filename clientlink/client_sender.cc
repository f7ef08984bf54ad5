#include "clientlink/client_sender.h"

#include <sys/socket.h>

#include <atomic>
#include <string>

#include "util/compact_json.h"
#include "util/loopback_udp.h"

namespace {

std::atomic<int> g_client_port{0};

// The one socket every message to the client leaves from. Datagrams sent
// from several threads at once go out whole, each by one call. Never
// destroyed: a pool thread may still reply while the process ends.
const LoopbackUdp& reply_socket() {
  static const LoopbackUdp* socket = [] {
    auto* made = new LoopbackUdp;
    // Nothing is read from it: whatever someone sends to it may take only
    // the smallest buffer.
    const int smallest = 1;
    setsockopt(made->fd(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    return made;
  }();
  return *socket;
}

}  // namespace

void set_client_port(int port) { g_client_port = port; }
int client_port() { return g_client_port; }

void send_to_client(const Json::Value& message) {
  reply_socket().send_to(static_cast<uint16_t>(g_client_port.load() & 0xFFFF),
                         compact_json_line(message));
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
