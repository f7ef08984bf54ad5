#pragma once
#include <cstddef>
#include <string>

// How much of a datagram from outside a log line shows.
constexpr size_t kLogExcerptBytes = 200;

// The start of `text` that a log line shows: at most kLogExcerptBytes
// bytes; a longer text ends in "...(N bytes)". (The line escapes it, as it
// escapes everything.) Safe from any thread.
std::string log_excerpt(const std::string& text);
