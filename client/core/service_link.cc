#include "client/core/service_link.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "util/compact_json.h"

namespace {

// Datagrams the service sends are small; anything bigger than this is not
// from it and is not parsed.
constexpr size_t kLargestMessage = 64 * 1024;
// Read at most this many datagrams per wake-up, so a flood cannot hold the
// event loop; the notifier fires again for the rest.
constexpr int kDatagramsPerWakeup = 64;

// The next waiting datagram and the port it came from; nothing when none
// waits.
std::optional<std::pair<std::string, uint16_t>> receive_now(int fd) {
  static char buffer[kLargestMessage + 1];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) return std::nullopt;
  return std::make_pair(std::string(buffer, static_cast<size_t>(n)), ntohs(from.sin_port));
}

bool parse_object(const std::string& text, Json::Value* out) {
  if (text.size() > kLargestMessage) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 32;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors) && out->isObject();
}

}  // namespace

ServiceLink::ServiceLink(platform::Env& env, QObject* parent)
    : QObject(parent), senders_(env) {}

bool ServiceLink::open(std::string* error) {
  if (!socket_.bind(0, error)) return false;
  notifier_ = std::make_unique<QSocketNotifier>(socket_.fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ServiceLink::read_pending);
  return true;
}

bool ServiceLink::send(const std::string& name, const Json::Value& data) const {
  if (server_port_ == 0) return false;
  Json::Value message;
  message["req"] = name;
  if (!data.isNull()) message["data"] = data;
  return socket_.send_to(server_port_, compact_json(message));
}

void ServiceLink::read_pending() {
  for (int i = 0; i < kDatagramsPerWakeup; ++i) {
    const auto datagram = receive_now(socket_.fd());
    if (!datagram) return;
    if (senders_.check(datagram->second, socket_.port()).standing != SenderCheck::kTrusted) continue;
    Json::Value message;
    if (!parse_object(datagram->first, &message) || !message["req"].isString()) continue;
    const Json::Value data = message["data"].isObject() ? message["data"] : Json::Value();
    deliver(message["req"].asString(), data);
  }
}

void ServiceLink::deliver(const std::string& name, const Json::Value& data) {
  // The event loop is this thread's edge: a message that makes a reader
  // throw is dropped, not let through to end the program.
  try {
    emit message_received(name, data);
  } catch (const std::exception& e) {
    qWarning("zelpra: a message from the service was dropped: %s", e.what());
  }
}

uint16_t free_loopback_port() {
  LoopbackUdp probe;
  std::string error;
  return probe.bind(0, &error) ? probe.port() : 0;
}
