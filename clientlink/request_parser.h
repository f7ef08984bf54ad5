#pragma once
#include <cstddef>
#include <string>

#include "events/event_args.h"

enum class ParseResult {
  kRequest,    // a request record was made
  kNotJson,    // not strict JSON with an object root
  kWrongType,  // a member has the wrong type (see request_members.h)
};

// Turns one received datagram into a request record. The text ends at the
// first zero byte. "req" must be a string and "id" an integer (see
// request_members.h), each may be absent; the record's data holds what the
// request's handler reads, checked. On kWrongType `*bad_member` names the
// offending member ("id", "data.type", ...). `out` is unspecified unless
// the result is kRequest.
ParseResult parse_request(const char* bytes, size_t length, UDPEventArgs* out,
                          std::string* bad_member);

// The datagram's text as the receive loop reads it: up to the first zero.
std::string datagram_text(const char* bytes, size_t length);
