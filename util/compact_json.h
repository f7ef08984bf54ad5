#pragma once
#include <json/value.h>

#include <string>

// `value` as compact JSON: one line, no white space between tokens. Safe
// from any thread.
std::string compact_json(const Json::Value& value);

// compact_json ended by one line feed: the form of every message the
// service sends its client and of the file store's results.
std::string compact_json_line(const Json::Value& value);
