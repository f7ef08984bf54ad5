#include "clientlink/request_parser.h"

#include <json/reader.h>

#include <cstring>
#include <memory>

#include "clientlink/message_names.h"
#include "clientlink/request_members.h"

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

// The envelope's "req" and "id" into the record; false with the member's
// name in `*bad_member` when one has the wrong type.
bool read_envelope(const Json::Value& root, UDPEventArgs* out, std::string* bad_member) {
  const Json::Value& req = root["req"];
  const Json::Value& id = root["id"];
  if (!req.isNull() && !req.isString()) {
    *bad_member = "req";
    return false;
  }
  out->id = 0;
  if (!id.isNull() && !read_int32(id, &out->id)) {
    *bad_member = "id";
    return false;
  }
  out->req = req.isString() ? req.asString() : std::string();
  out->kind = request_kind(out->req);
  return true;
}

}  // namespace

ParseResult parse_request(const char* bytes, size_t length, UDPEventArgs* out,
                          std::string* bad_member) {
  const std::string text = datagram_text(bytes, length);
  Json::Value parsed;
  std::string errors;
  if (!strict_reader()->parse(text.data(), text.data() + text.size(), &parsed, &errors)) {
    return ParseResult::kNotJson;
  }
  const Json::Value& root = parsed;  // reading a missing member adds nothing
  // A request is an object; an array root reads as strict JSON but has no
  // request in it.
  if (!root.isObject()) return ParseResult::kNotJson;
  if (!read_envelope(root, out, bad_member) ||
      !check_request_data(out->kind, root["data"], &out->data, bad_member)) {
    return ParseResult::kWrongType;
  }
  return ParseResult::kRequest;
}
