/*
 * Percent-encodes each byte outside a small set; for example, a space becomes "%20", which
 * decode_client_path turns back.
 */
#include "clientlink/path_encoding.h"

#include <cctype>
#include <cstdio>

namespace {

bool is_left_as_is(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string encode_client_path(const std::string& path) {
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_left_as_is(byte)) {
      encoded += c;
    } else {
      char escape[4];
      // Writes uppercase hex; four bytes hold "%XX" and its terminating NUL.
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    }
  }
  return encoded;
}
