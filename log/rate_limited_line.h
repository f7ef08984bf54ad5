#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/env.h"

// One kind of log line that someone outside can cause (a server's frames,
// a client's requests): at most `burst` of them in any `window`; the rest
// are left out and counted, and the next line written, or the limiter's
// end, says how many. A flood then costs the log a few lines, not its
// history.
//
// Lines go to `emit` (by default a LogLine at `level`). Safe from any
// thread; `emit` runs outside the limiter's lock.
class RateLimitedLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Emit = std::function<void(const std::string& line)>;

  static constexpr int kDefaultBurst = 10;
  static constexpr std::chrono::milliseconds kDefaultWindow{10000};

  explicit RateLimitedLine(int level, int burst = kDefaultBurst,
                           std::chrono::milliseconds window = kDefaultWindow,
                           Clock clock = std::chrono::steady_clock::now, Emit emit = nullptr);
  // Writes how many lines were left out since the last one written, if any.
  ~RateLimitedLine();
  RateLimitedLine(const RateLimitedLine&) = delete;
  RateLimitedLine& operator=(const RateLimitedLine&) = delete;

  // Writes the line `make_text()` makes, unless the limit is reached (then
  // the text is not even made).
  template <class MakeText>
  void write(MakeText make_text) {
    uint64_t left_out = 0;
    if (allow(&left_out)) emit_line(make_text(), left_out);
  }

  // Lines left out since the last one written.
  uint64_t left_out() const;

  // The environment's millisecond clock as a limiter's clock, so that a
  // manual clock in a test moves the windows.
  static Clock clock_of(platform::Env& env);

 private:
  // True when a line may be written now; `left_out` then takes the count
  // it must report.
  bool allow(uint64_t* left_out);
  void emit_line(const std::string& text, uint64_t left_out);

  const int burst_;
  const std::chrono::milliseconds window_;
  const Clock clock_;
  const Emit emit_;
  mutable std::mutex mutex_;
  bool window_open_ = false;                            // guarded by mutex_
  std::chrono::steady_clock::time_point window_start_;  // guarded by mutex_
  int written_ = 0;                                     // in this window; guarded
  uint64_t left_out_ = 0;                               // since the last line; guarded
};
