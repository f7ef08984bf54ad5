#pragma once
#include <string>

// Decodes a path the client sent: "+" becomes a space and "%" followed by
// two hexadecimal digits becomes that byte; a "%" without two digits after
// it stays as it is. The result is UTF-8, which is what Linux paths are.
std::string decode_client_path(const std::string& encoded);

// Whether a decoded path may be used at all: it is not empty and holds no
// NUL byte. A "%00" decodes to a NUL, and the system would end the path
// there, so "victim.txt%00" would name victim.txt: such a path is refused
// whole rather than cut.
bool is_usable_client_path(const std::string& decoded);
