#include "speech/transcription_protocol.h"

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <memory>

#include "util/compact_json.h"

namespace {

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Strict: the root must be an object or an array, no comments.
bool parse_strict(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
}

}  // namespace

std::string percent_escape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(value.size());
  for (unsigned char c : value) {
    if (is_unreserved(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0f];
    }
  }
  return escaped;
}

std::string auth_request_path(const std::string& app_id, const std::string& user_id) {
  return "/dravnik-web/user/getAuthString.action?appId=" + percent_escape(app_id) +
         "&userId=" + percent_escape(user_id);
}

std::string stream_request_path(const std::string& lang, const std::string& auth_string) {
  return "/ast?lang=" + percent_escape(lang) +
         "&codec=pcm_s16le&bitrate=16000&domain=ist_ed&authString=" +
         percent_escape(auth_string);
}

std::string stream_origin(const ServerEndpoint& server) { return "http://" + server.host; }

AuthReply parse_auth_reply(const std::string& body) {
  AuthReply reply;
  Json::Value root;
  if (!parse_strict(body, &root)) return reply;
  reply.is_json = true;
  if (!root.isObject()) return reply;
  const Json::Value& code = root["code"];
  if (code.isInt()) reply.code = code.asInt();
  const Json::Value& data = root["data"];
  if (data.isString()) reply.auth_string = data.asString();
  return reply;
}

std::string shown_auth_reply(const std::string& body) {
  Json::Value root;
  if (!parse_strict(body, &root) || !root.isObject()) {
    return "(an auth reply of " + std::to_string(body.size()) + " bytes that is not a JSON object)";
  }
  if (root.isMember("data")) root["data"] = "(hidden)";
  return compact_json(root);
}
