#pragma once
#include <string>

// Decodes a path the client sent: "+" becomes a space and "%" followed by
// two hexadecimal digits becomes that byte; a "%" without two digits after
// it stays as it is. The result is UTF-8, which is what Linux paths are.
std::string decode_client_path(const std::string& encoded);
