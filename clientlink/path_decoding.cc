/*
 * Undoes the client's percent encoding of paths and refuses decoded paths that cannot name a file
 * whole.
 */
#include "clientlink/path_decoding.h"

#include <cctype>

namespace {
// Gives the value of one hex digit in either case, or -1 for anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}
}  // namespace

std::string decode_client_path(const std::string& encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    // For example, "a%2Fb" becomes "a/b", while "%zz" or a "%" with fewer than two characters
    // after it is copied unchanged.
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
               hex_value(encoded[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

bool is_usable_client_path(const std::string& decoded) {
  return !decoded.empty() && decoded.find('\0') == std::string::npos;
}
