/*
 * A window restarts when a line comes window_ms or more after the window's start. Unsigned
 * subtraction keeps the elapsed time right when the clock wraps.
 */
#include "clientlink/rate_limited_log.h"

#include "log/log_line.h"

RateLimitedLog::RateLimitedLog(platform::Env& env, int level, int burst, uint32_t window_ms)
    : env_(env), level_(level), burst_(burst), window_ms_(window_ms) {}

bool RateLimitedLog::allow() {
  const uint32_t now = env_.now_ms();
  if (!window_open_ || now - window_start_ >= window_ms_) {
    window_open_ = true;
    window_start_ = now;
    written_ = 0;
  }
  if (written_ >= burst_) {
    ++held_back_;
    return false;
  }
  ++written_;
  return true;
}

void RateLimitedLog::write_line(const std::string& text) {
  LogLine line(level_);
  line << text;
  // The held-back count goes onto the next line that is written, then starts again from zero.
  if (held_back_ > 0) line << " (" << held_back_ << " similar lines before it were not logged)";
  held_back_ = 0;
}
