#pragma once
#include <cstddef>
#include <string>

// The parsers of JSON from outside refuse a text nested too deeply before
// they parse it: jsoncpp throws past its own stack limit, and a text with
// thousands of "[" costs a deep recursion even below it.
constexpr size_t kMaxJsonDepth = 64;

// True when no array or object in `text` lies more than `max_depth` levels
// deep. Brackets inside strings (escapes included) do not count; the text
// need not be valid JSON. Linear, pure; safe from any thread.
bool json_depth_within(const char* begin, const char* end, size_t max_depth = kMaxJsonDepth);
inline bool json_depth_within(const std::string& text, size_t max_depth = kMaxJsonDepth) {
  return json_depth_within(text.data(), text.data() + text.size(), max_depth);
}
