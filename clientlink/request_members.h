#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>

// The members of a request that the service reads, and their types: what a
// client may send beyond the request's name.
//
// A member has the type the message vocabulary gives it or the request is
// refused: a string is a JSON string, an object a JSON object, and an
// integer a JSON number with an integral value in the 32-bit range (1 and
// 1.0 are the integer 1; 1.5, "1", true and 4294967296 are refused). A
// member that is absent, or null, is simply not there: the handler reads 0
// or "" as it always has. Members the service does not read ("folderId",
// anything unknown) are neither checked nor kept.
//
// Both functions are safe from any thread.

// `value` as such an integer; false when it is not one.
bool read_int32(const Json::Value& value, int32_t* out);

// Checks the "data" of a request of `kind` (a RequestKind) and returns in
// `*checked` what the handler may read: for a request with parameters, an
// object holding only the members it reads, integers as integers; null
// when "data" is absent or null, and for every other request. False, with
// the first offending member in `*bad_member` (e.g. "data.type"), when a
// member has the wrong type.
bool check_request_data(int32_t kind, const Json::Value& data, Json::Value* checked,
                        std::string* bad_member);
