#pragma once
#include <string>

// The client's side of decode_client_path: every byte other than an ASCII
// letter or digit, '/', '-', '.', '_' or '~' becomes %XX, so that the
// service's decoding ('+' is a space, %XX a byte) gives the path back.
// Used by every program that sends a "data_path".
std::string encode_client_path(const std::string& path);
