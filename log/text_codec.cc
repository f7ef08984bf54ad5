/*
 * Converts text between wide strings, UTF-8 and little-endian UTF-16 by going through single code
 * points: append_utf8 and append_utf16le_unit encode one code point or unit, and next_code_point
 * decodes one UTF-8 sequence and moves the position past it. Anything that cannot be encoded or
 * decoded becomes U+FFFD rather than failing.
 */
#include "log/text_codec.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(char32_t c, std::string* out) {
  // A value beyond U+10FFFF, or a lone surrogate, has no UTF-8 form. For example, U+00E9 encodes
  // as 0xC3 0xA9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Low byte first, which makes the output little-endian.
void append_utf16le_unit(char16_t unit, std::string* out) {
  *out += static_cast<char>(unit & 0xFF);
  *out += static_cast<char>(unit >> 8);
}

// Decodes the code point at `*pos` and moves past it.
char32_t next_code_point(const std::string& text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*pos);
  // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
  // 3 and 11110xxx is 4; a continuation byte or 0xF8 and above gives 0.
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                   : (lead >> 3) == 0x1E ? 4 : 0;
  // An invalid lead byte, or a sequence cut off by the end of the text, uses up one byte.
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return lead < 0x80 ? lead : kReplacement;
  }
  // 0x7F >> length leaves the lead byte's payload bits: 0x1F for 2, 0x0F for 3 and 0x07 for 4.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(*pos + i) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded again as a
      // lead byte.
      ++*pos;
      return kReplacement;
    }
    c = (c << 6) | (byte(*pos + i) & 0x3F);
  }
  *pos += length;
  return c;
}

}  // namespace

std::string wide_to_utf8(const std::wstring& text) {
  std::string out;
  // A wchar_t whose value is outside the code point range, negative ones included once cast, comes
  // out as U+FFFD.
  for (wchar_t c : text) append_utf8(static_cast<char32_t>(c), &out);
  return out;
}

std::string utf8_to_utf16le(const std::string& text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, &pos);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // This is a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D
      // and then 0xDE00.
      append_utf16le_unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), &out);
      append_utf16le_unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), &out);
    } else {
      append_utf16le_unit(static_cast<char16_t>(c > 0x10FFFF ? kReplacement : c), &out);
    }
  }
  return out;
}
