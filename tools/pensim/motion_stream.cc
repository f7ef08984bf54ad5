/*
 * Paces a repeated motion report at kPeriod. start sets the sample and the time window, and the
 * loop polls take_due for how many reports to send and next_due for when to wake.
 */
#include "tools/pensim/motion_stream.h"

namespace pensim {
namespace {
constexpr auto kMaxLag = std::chrono::milliseconds(200);
}  // namespace

void MotionStream::start(const Report& sample, Clock::time_point now,
                         std::chrono::milliseconds duration) {
  sample_ = sample;
  next_ = now;
  end_ = now + duration;
  // A zero or negative duration starts nothing.
  running_ = duration.count() > 0;
}

int MotionStream::take_due(Clock::time_point now) {
  if (!running_) return 0;
  // Example: with next_ at 10 ms and now at 1000 ms the backlog exceeds 200 ms, so next_ jumps to
  // now and one report is due instead of about a hundred.
  if (next_ < now - kMaxLag) next_ = now;
  int due = 0;
  while (running_ && next_ <= now) {
    ++due;
    next_ += kPeriod;
    // Example: a stream started at 0 for 35 ms has reports due at 0, 10, 20 and 30. The next one,
    // at 40, is not before the end, so the stream stops after four.
    running_ = next_ < end_;
  }
  return due;
}

std::optional<MotionStream::Clock::time_point> MotionStream::next_due() const {
  if (!running_) return std::nullopt;
  return next_;
}

}  // namespace pensim
