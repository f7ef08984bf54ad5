#include "log/log_line.h"

LogLine::~LogLine() {
  std::string text = stream_.str();
  if (text.empty() || text.back() != '\n') text += '\n';
  log_sink().write(level_, text);
}
