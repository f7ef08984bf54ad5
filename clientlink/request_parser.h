#pragma once
#include <cstddef>
#include <string>

#include "events/event_args.h"

// Turns one received datagram into a request record. The text ends at the
// first zero byte. Returns false (leaving `out` unspecified) when the text
// is not strict JSON with an object root, or when "req" or "id" has a type
// that cannot be read as a string or an integer.
bool parse_request(const char* bytes, size_t length, UDPEventArgs* out);

// The datagram's text as the receive loop logs it: up to the first zero.
std::string datagram_text(const char* bytes, size_t length);
