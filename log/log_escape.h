#pragma once
#include <cstddef>
#include <string>

// The longest text of one log line, escapes included; a longer one is cut.
constexpr size_t kMaxLogLineBytes = 4096;

// How a text shows in a log line: each control byte (below 0x20, 0x7F and
// the C1 controls U+0080 to U+009F) as \n, \r, \t or \xHH, a byte that is
// no part of a UTF-8 character as \xHH and a backslash as \\, so that no
// text from outside can end the line, cut it short, forge another or drive
// a terminal, and each reads back exactly. UTF-8 characters stay as they
// are, so that names read as names. Pure; safe from any thread.
std::string log_escaped(const std::string& text);

// A log line's text as it is written: escaped, cut after kMaxLogLineBytes
// (never inside an escape or a character) with "...(N bytes)" telling the
// length of the text given, and ended by one line feed. One line feed at
// the end of `text` is the caller's line end, not part of it. Pure; safe
// from any thread.
std::string finished_log_line(const std::string& text);
