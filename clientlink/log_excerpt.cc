#include "clientlink/log_excerpt.h"

namespace {

void append_escaped(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (byte) {
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\\': *out += "\\\\"; return;
    default: break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    *out += static_cast<char>(byte);
    return;
  }
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

}  // namespace

std::string log_excerpt(const std::string& text) {
  const size_t shown = text.size() < kLogExcerptBytes ? text.size() : kLogExcerptBytes;
  std::string excerpt;
  excerpt.reserve(shown + 16);
  for (size_t i = 0; i < shown; ++i) {
    append_escaped(static_cast<unsigned char>(text[i]), &excerpt);
  }
  if (shown < text.size()) excerpt += "...(" + std::to_string(text.size()) + " bytes)";
  return excerpt;
}
