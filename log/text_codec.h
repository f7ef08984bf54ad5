#pragma once
#include <string>

// Conversions between the logger's narrow text (UTF-8), wide text (one
// code point per wchar_t) and the UTF-16 bytes written for charset 2. A
// byte that is not part of valid UTF-8 becomes U+FFFD. Pure; safe from any
// thread.

std::string wide_to_utf8(const std::wstring& text);

// Little-endian UTF-16 bytes, without a byte-order mark.
std::string utf8_to_utf16le(const std::string& text);
