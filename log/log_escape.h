#pragma once
#include <string>

// How a text from outside (a client's path, a device's name) shows in a log
// line: each control byte (below 0x20, and 0x7F) as \n, \r, \t or \xHH and
// a backslash as \\, so that it can neither end the line, cut it short nor
// forge another, and reads back exactly. Bytes from 0x80 up stay as they
// are, so that UTF-8 names read as names; with `ascii_only` they are
// written as \xHH too. Pure; safe from any thread.
std::string log_escaped(const std::string& text, bool ascii_only = false);
