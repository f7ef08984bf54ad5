#include "clientlink/client_sender.h"

#include <atomic>
#include <string>

#include "util/compact_json.h"
#include "util/loopback_udp.h"

namespace {
std::atomic<int> g_client_port{0};
}  // namespace

void set_client_port(int port) { g_client_port = port; }
int client_port() { return g_client_port; }

void send_to_client(const Json::Value& message) {
  LoopbackUdp().send_to(static_cast<uint16_t>(g_client_port.load() & 0xFFFF),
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
