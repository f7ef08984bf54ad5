#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pointer/motion_sample.h"

// Turns the pen's motion samples into cursor movement: the rate of turn
// about two axes, rotated by the pen's roll so that "up" stays up however
// the pen is held, and smoothed over the last three samples. The roll is
// taken from the orientation on the first sample and whenever the pen is
// still, and followed by integrating the roll rate in between.
//
// The arithmetic is the pen maker's: double precision where it is double,
// single precision where it is rounded to float, so the cursor moves as it
// always has for the same samples. One thread at a time.
class MotionTracker {
 public:
  // The rate scale, as its IEEE 754 bits say exactly.
  static const double kRateScale;
  static constexpr size_t kWindow = 3;

  // The smoothed movement (m0, m1, m2) after taking `sample`; m2 is always 0.
  std::array<float, 3> feed(const MotionSample& sample);

 private:
  bool first_sample_ = true;
  double roll_ = 0;
  std::array<std::array<double, 3>, kWindow> window_{};  // oldest first
  size_t filled_ = 0;
};

// The cursor step for a smoothed movement `m` along one axis: a third of
// it, truncated toward zero (so jitter below 3 moves nothing).
int32_t cursor_step(float m);
