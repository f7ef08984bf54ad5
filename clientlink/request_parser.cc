#include "clientlink/request_parser.h"

#include <json/reader.h>

#include <cstring>
#include <memory>

#include "clientlink/message_names.h"

std::string datagram_text(const char* bytes, size_t length) {
  const void* zero = std::memchr(bytes, 0, length);
  const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
  return std::string(bytes, n);
}

namespace {

std::unique_ptr<Json::CharReader> strict_reader() {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

}  // namespace

bool parse_request(const char* bytes, size_t length, UDPEventArgs* out) {
  const std::string text = datagram_text(bytes, length);
  Json::Value root;
  std::string errors;
  if (!strict_reader()->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    return false;
  }
  // A request is an object; an array root reads as strict JSON but has no
  // request in it.
  if (!root.isObject()) return false;
  try {
    out->req = root["req"].asString();
    out->id = root["id"].asInt();
  } catch (const Json::Exception&) {
    return false;
  }
  out->data = root.isMember("data") ? root["data"] : Json::Value();
  out->kind = request_kind(out->req);
  return true;
}
