#pragma once
#include <json/value.h>

#include <string>

// One request as typed by a person: a name, then optionally a JSON object
// for "data", e.g.  laser_switch {"type":1,"preview":0}
struct TypedRequest {
  std::string req;
  Json::Value data;  // null when none was given
};

// Parses `line` into `out`; on failure returns false and says why in `error`.
bool parse_request_line(const std::string& line, TypedRequest* out, std::string* error);

// The datagram for a request: {"req":NAME} plus "data" when given.
std::string request_datagram(const TypedRequest& request);
