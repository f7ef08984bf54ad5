/*
 * Shortens text for logs: 250 bytes give 200 bytes and "...(250 bytes)".
 */
#include "clientlink/log_excerpt.h"

std::string log_excerpt(const std::string& text) {
  std::string excerpt = text.substr(0, kLogExcerptBytes);
  if (text.size() > kLogExcerptBytes) excerpt += "...(" + std::to_string(text.size()) + " bytes)";
  return excerpt;
}
