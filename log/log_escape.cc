#include "log/log_escape.h"

#include <algorithm>

namespace {

// Uppercase digits, high nibble first: byte 0x1B becomes \x1B.
void append_hex(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character that starts at `at`
// (U+00A0 and up: the C1 controls do not count), or 0.
size_t character_length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // A character cut off by the end of the text gets 0, so its bytes are escaped one by one.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  // The second byte rules out the rest: C2 80–9F is a C1 control, E0 below A0 and F0 below 90 are
  // overlong, ED A0 and up are surrogates, and F4 90 and up lie above U+10FFFF. For example,
  // "\xC2\x85" gives 0 and becomes \xC2\x85 as two escapes.
  const unsigned char second = byte(1);
  const bool overlong_or_c1 = (lead == 0xC2 && second < 0xA0) || (lead == 0xE0 && second < 0xA0) ||
                              (lead == 0xF0 && second < 0x90);
  const bool surrogate_or_beyond = (lead == 0xED && second >= 0xA0) || (lead == 0xF4 && second >= 0x90);
  return overlong_or_c1 || surrogate_or_beyond ? 0 : length;
}

// Appends the escaped form of what starts at `at`; how many bytes it took.
size_t append_escaped(const std::string& text, size_t at, std::string* out) {
  const auto byte = static_cast<unsigned char>(text[at]);
  switch (byte) {
    case '\n': *out += "\\n"; return 1;
    case '\r': *out += "\\r"; return 1;
    case '\t': *out += "\\t"; return 1;
    case '\\': *out += "\\\\"; return 1;
    default: break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    *out += static_cast<char>(byte);
    return 1;
  }
  // A byte below 0x80 that reaches this point is a control byte, so it goes straight to hex.
  const size_t length = byte >= 0x80 ? character_length(text, at) : 0;
  if (length == 0) {
    append_hex(byte, out);
    return 1;
  }
  out->append(text, at, length);
  return length;
}

}  // namespace

std::string log_escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() + 16);
  // Each call consumes at least one byte, so the loop always advances.
  for (size_t at = 0; at < text.size();) at += append_escaped(text, at, &escaped);
  return escaped;
}

std::string finished_log_line(const std::string& text) {
  // Only one final line feed is dropped: "a\n\n" is written as a\n followed by the real line feed.
  const size_t length = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  std::string line;
  line.reserve(std::min(length, kMaxLogLineBytes) + 32);
  size_t at = 0;
  while (at < length) {
    std::string piece;
    const size_t taken = append_escaped(text, at, &piece);
    // The check comes before the append, so an escape that would cross the limit is left out
    // whole.
    if (line.size() + piece.size() > kMaxLogLineBytes) break;
    line += piece;
    at += taken;
  }
  // N is the input length without the dropped line feed, not the escaped length.
  if (at < length) line += "...(" + std::to_string(length) + " bytes)";
  return line + '\n';
}
