#include "clientlink/log_excerpt.h"

#include "log/log_escape.h"

std::string log_excerpt(const std::string& text) {
  std::string excerpt = log_escaped(text.substr(0, kLogExcerptBytes), true);
  if (text.size() > kLogExcerptBytes) excerpt += "...(" + std::to_string(text.size()) + " bytes)";
  return excerpt;
}
