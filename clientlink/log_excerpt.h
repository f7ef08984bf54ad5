#pragma once
#include <cstddef>
#include <string>

// How much of a datagram from outside a log line shows.
constexpr size_t kLogExcerptBytes = 200;

// The start of `text` fit for one log line: at most kLogExcerptBytes bytes,
// each byte outside printable ASCII written as \n, \r, \t or \xHH and a
// backslash as \\, so the excerpt can neither end the line nor forge another,
// and reads back exactly. A longer text ends in "...(N bytes)". Safe from
// any thread.
std::string log_excerpt(const std::string& text);
