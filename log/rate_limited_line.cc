/*
 * Lets at most `burst` lines through per `window`: write() asks allow(), which under the mutex
 * opens a new window when the last one has run out, counts the line or counts it as left out, and
 * hands back the count to report; emit_line() then adds that count to the text and passes it to
 * emit_ with no lock held. With burst 10 and 10 s, an 11th line within the first 10 s is only
 * counted, and the first line after the window ends carries the note "1 similar lines…".
 */
#include "log/rate_limited_line.h"

#include "log/log_line.h"

namespace {

std::string left_out_note(uint64_t count) {
  return " (" + std::to_string(count) + " similar lines before it were not logged)";
}

}  // namespace

RateLimitedLine::RateLimitedLine(int level, int burst, std::chrono::milliseconds window,
                                 Clock clock, Emit emit)
    : burst_(burst),
      window_(window),
      clock_(std::move(clock)),
      emit_(emit ? std::move(emit) : Emit([level](const std::string& line) {
        LogLine(level) << line;
      })) {}

RateLimitedLine::~RateLimitedLine() {
  if (left_out_ > 0) {
    emit_(std::to_string(left_out_) + " similar lines were not logged");
  }
}

bool RateLimitedLine::allow(uint64_t* left_out) {
  // The clock is read before the lock is taken, so a slow clock never holds up other writers
  // waiting on the mutex.
  const auto now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  // A clock that went back (the environment's 32-bit clock wraps after
  // 49 days) opens a new window rather than holding lines back for ever.
  if (!window_open_ || now < window_start_ || now - window_start_ >= window_) {
    window_open_ = true;
    window_start_ = now;
    written_ = 0;
  }
  if (written_ >= burst_) {
    ++left_out_;
    return false;
  }
  ++written_;
  *left_out = left_out_;
  // Only a line that is actually written takes the count and starts it again from zero, so no
  // left-out line goes unreported.
  left_out_ = 0;
  return true;
}

void RateLimitedLine::emit_line(const std::string& text, uint64_t left_out) {
  emit_(left_out > 0 ? text + left_out_note(left_out) : text);
}

RateLimitedLine::Clock RateLimitedLine::clock_of(platform::Env& env) {
  // `env` is captured by reference and must outlive the clock; its 32-bit milliseconds become a
  // time point counted from the clock's epoch.
  return [&env] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(env.now_ms()));
  };
}

uint64_t RateLimitedLine::left_out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return left_out_;
}
