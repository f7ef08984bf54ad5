#pragma once
#include <optional>
#include <string>

// What the small programs (pensim, zelpra_asr_server) share on their
// command lines. Pure; safe from any thread.

// `text` read as a whole decimal number within [low, high]; false for
// anything else (empty, trailing characters, out of range).
bool parse_bounded_number(const std::string& text, long low, long high, long* out);

// The answer to a lone "-h", "--help" or "--version": the usage text or
// "PROGRAM VERSION" written on standard output and the exit code 0; no
// value for any other command line, which the program reads itself.
std::optional<int> answer_help_or_version(int argc, char** argv, const char* program,
                                          const char* usage);
