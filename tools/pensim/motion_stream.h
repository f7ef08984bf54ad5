#pragma once
#include <chrono>
#include <optional>

#include "tools/pensim/pen_firmware.h"

namespace pensim {

// The pen's motion samples while it is moved: one report every kPeriod
// (the rate this simulator gives the pen's sensor) until the stream ends.
// A later stream replaces the one running.
class MotionStream {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPeriod{10};

  // Streams `sample` from `now` for `duration` (the first report at once).
  void start(const Report& sample, Clock::time_point now, std::chrono::milliseconds duration);
  // How many reports are due by `now`, counting them as sent. A stream that
  // fell far behind (a stalled loop) drops what it missed.
  int take_due(Clock::time_point now);
  const Report& sample() const { return sample_; }
  // When the next report is due; nothing when no stream runs.
  std::optional<Clock::time_point> next_due() const;

 private:
  Report sample_{};
  Clock::time_point next_{};
  Clock::time_point end_{};
  bool running_ = false;
};

}  // namespace pensim
