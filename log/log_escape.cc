#include "log/log_escape.h"

namespace {

void append_escaped(unsigned char byte, bool ascii_only, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (byte) {
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\\': *out += "\\\\"; return;
    default: break;
  }
  if ((byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && !ascii_only)) {
    *out += static_cast<char>(byte);
    return;
  }
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

}  // namespace

std::string log_escaped(const std::string& text, bool ascii_only) {
  std::string escaped;
  escaped.reserve(text.size() + 16);
  for (const char c : text) append_escaped(static_cast<unsigned char>(c), ascii_only, &escaped);
  return escaped;
}
