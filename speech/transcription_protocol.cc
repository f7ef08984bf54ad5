/*
 * Builds the request paths and origin for the transcription service, reads the auth reply's JSON,
 * and repairs server text into valid UTF-8. Any outside value goes through percent_escape before
 * it enters a path. JSON bodies go through parse_strict, which refuses deep nesting before strict
 * parsing. Result text is walked one sequence at a time, and each bad byte is replaced on its own.
 */
#include "speech/transcription_protocol.h"

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <cstdint>
#include <memory>

#include "util/compact_json.h"
#include "util/json_depth.h"

namespace {

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Strict: the root must be an object or an array, no comments; nested no
// deeper than kMaxJsonDepth.
bool parse_strict(const std::string& text, Json::Value* root) {
  // Depth is checked on the raw text first, so an overly nested body is refused before the parser
  // sees it.
  if (!json_depth_within(text)) return false;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // No error text is collected; a failed parse only yields false.
  return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
}

}  // namespace

std::string percent_escape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(value.size());
  // Bytes are taken as unsigned so that bytes of 0x80 and above shift and index correctly. Each
  // escaped byte grows to three characters, so the reserve covers only text that needs no
  // escaping.
  for (unsigned char c : value) {
    if (is_unreserved(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      // High nibble, then low nibble: a space (0x20) becomes "%20".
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
  // A body that is not strict JSON leaves every field at its default.
  if (!parse_strict(body, &root)) return reply;
  reply.is_json = true;
  // An array still counts as JSON, but it gives code 0 and an empty auth string.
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
  // The member is replaced only when present; the other members show unchanged.
  if (root.isMember("data")) root["data"] = "(hidden)";
  return compact_json(root);
}

namespace {

// The length of the valid UTF-8 sequence at `p` (before `end`), 0 when
// there is none.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads of 0xF5 and above would pass
  // U+10FFFF, so the final branch refuses them.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds its low six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (p[i] & 0x3F);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length, this rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (code < smallest[length] || code > 0x10FFFF) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string with_replacement_characters(const std::string& text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string valid;
  valid.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const size_t length = utf8_sequence_length(p, end);
    // Only the lead byte is replaced, and scanning resumes at the next byte. For E2 82 41, E2
    // fails at the third byte and is replaced, 82 is then a stray continuation and is replaced
    // too, and 41 is kept.
    if (length == 0) {
      valid += kReplacement;
      ++p;
    } else {
      valid.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return valid;
}
