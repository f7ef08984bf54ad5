#pragma once
#include <cstdint>
#include <string>

#include "platform/env.h"

// Log lines of one kind, at most `burst` of them in any window of
// `window_ms` on the environment's clock; the rest are held back and
// counted, and the next line written says how many. A flood of bad
// datagrams then costs the log file a few lines, not its history.
// One thread at a time.
class RateLimitedLog {
 public:
  RateLimitedLog(platform::Env& env, int level, int burst, uint32_t window_ms);

  // Writes the line `make_text()` makes, unless the limit is reached (and
  // then the text is not even made).
  template <class MakeText>
  void write(MakeText make_text) {
    if (allow()) write_line(make_text());
  }

 private:
  bool allow();
  void write_line(const std::string& text);

  platform::Env& env_;
  const int level_;
  const int burst_;
  const uint32_t window_ms_;
  bool window_open_ = false;
  uint32_t window_start_ = 0;
  int written_ = 0;       // in the current window
  uint64_t held_back_ = 0;  // since the last line written
};
