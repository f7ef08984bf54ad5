#pragma once
#include <string>

#include "speech/transcription_settings.h"

// The texts of the transcription protocol: the auth-string request and its
// reply, the WebSocket request and the closing frame. Pure functions, safe
// from any thread.

// The text that ends a session, sent as the last (text) frame.
inline constexpr const char* kEndOfStream = "{\"end\": true}";

// `value` fit for a query: every byte but letters, digits and "-._~"
// written as %XX. A user id or an auth string from outside can then neither
// add query members nor end the request line and add headers.
std::string percent_escape(const std::string& value);

// "/dravnik-web/user/getAuthString.action?appId=APP&userId=USER", both
// values escaped.
std::string auth_request_path(const std::string& app_id, const std::string& user_id);

// "/ast?lang=LANG&codec=pcm_s16le&bitrate=16000&domain=ist_ed&authString=AUTH",
// the language and the auth string escaped.
std::string stream_request_path(const std::string& lang, const std::string& auth_string);

// The "origin" header of the WebSocket request: "http://" and the host.
std::string stream_origin(const ServerEndpoint& server);

// `text` with each byte that is not part of valid UTF-8 (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate,
// a code point past U+10FFFF) replaced by U+FFFD, so that a server's
// result always travels as a JSON string.
std::string with_replacement_characters(const std::string& text);

// What the auth-string service answered.
struct AuthReply {
  bool is_json = false;     // the body is a JSON object or array, not nested too deeply
  int code = 0;             // "code", 0 when it is not an integer
  std::string auth_string;  // "data" when it is a string, else empty
};
AuthReply parse_auth_reply(const std::string& body);

// The reply as it may be shown: the compact JSON of the body with its
// "data" member replaced by "(hidden)", so the auth string never reaches
// standard output or the log; a body that is not a JSON object shows only
// its size.
std::string shown_auth_reply(const std::string& body);
