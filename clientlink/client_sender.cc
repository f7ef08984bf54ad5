#include "clientlink/client_sender.h"

#include <arpa/inet.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {
std::atomic<int> g_client_port{0};

std::string compact(const Json::Value& value) {
  // One line without spaces between the tokens, ended by a line feed.
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return b;
  }();
  return Json::writeString(builder, value) + "\n";
}
}  // namespace

void set_client_port(int port) { g_client_port = port; }
int client_port() { return g_client_port; }

void send_to_client(const Json::Value& message) {
  const std::string text = compact(message);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(g_client_port.load() & 0xFFFF));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    (void)!send(fd, text.data(), text.size(), 0);
  }
  close(fd);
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
