/*
 * Reads bounded whole numbers from the command line and answers a lone help or version argument.
 */
#include "util/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

bool parse_bounded_number(const std::string& text, long low, long high, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading white space, so " 8" passes while "8 " fails. errno was reset above, so
  // ERANGE comes from this call.
  if (*end != '\0' || errno == ERANGE || value < low || value > high) return false;
  *out = value;
  return true;
}

std::optional<int> answer_help_or_version(int argc, char** argv, const char* program,
                                          const char* usage) {
  if (argc != 2) return std::nullopt;
  const std::string argument = argv[1];
  if (argument == "-h" || argument == "--help") {
    std::cout << usage;
    return 0;
  }
  if (argument == "--version") {
    std::cout << program << " " << ZELPRA_VERSION << std::endl;
    return 0;
  }
  return std::nullopt;
}
