#pragma once
#include <sstream>

#include "log/log_sink.h"

// A temporary text stream with a level; when it goes out of scope its text,
// escaped, capped and ended by one line feed (finished_log_line in
// log_escape.h), is handed to the process-wide sink:
//   LogLine(kLogInfo) << "usb arrival" << name;
class LogLine {
 public:
  explicit LogLine(int level) : level_(level) {}
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  template <class T>
  LogLine& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }

 private:
  int level_;
  std::ostringstream stream_;
};
