/*
 * Implements MotionTracker::feed. It scales the three rates, then keeps the roll angle by
 * integrating the first rate or by reading it afresh from the orientation. It rotates the two turn
 * rates by that roll and averages the result over a window of up to three samples.
 */
#include "pointer/motion_tracker.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Copies the 64 bits into a double unchanged, so the constant is exact.
double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Below these the pen is held still: its roll is read afresh from the
// orientation rather than integrated, which would drift.
constexpr float kStillOutput = 80;
constexpr double kStillRoll = 0.01;
constexpr double kStillTurn = 0.1;
constexpr float kSensitivity = 3000;

double roll_of(const MotionSample& sample) {
  // The roll is taken from orientation components 1 and 2; atan2 keeps the quadrant.
  return std::atan2(double(sample.orientation[1]), double(sample.orientation[2]));
}

}  // namespace

const double MotionTracker::kRateScale = from_bits(0x3E6AD2F2ACFAEF92ull);

std::array<float, 3> MotionTracker::feed(const MotionSample& sample) {
  const double g0 = sample.rate[0] * kRateScale;
  const double g1 = sample.rate[1] * kRateScale;
  const double g2 = sample.rate[2] * kRateScale;
  if (first_sample_) {
    roll_ = roll_of(sample);
    first_sample_ = false;
  } else {
    roll_ += g0;
  }
  const float p = std::sin(float(g1)) * kSensitivity;
  const float q = std::sin(float(g2)) * kSensitivity;
  const float c = float(std::cos(roll_));
  const float s = float(std::sin(roll_));
  const float u = c * p - s * q;
  const float v = c * q + s * p;
  // All five conditions must hold for the roll to be read afresh; any fast turn keeps the
  // integrated value.
  if (std::fabs(v) < kStillOutput && std::fabs(u) < kStillOutput && std::fabs(g0) < kStillRoll &&
      std::fabs(g1) < kStillTurn && std::fabs(g2) < kStillTurn) {
    roll_ = roll_of(sample);  // for the samples that follow
  }

  // Once the window is full the oldest entry is shifted out. Until then the mean covers one or two
  // samples, so the first output is the first sample alone.
  if (filled_ == kWindow) {
    window_[0] = window_[1];
    window_[1] = window_[2];
    --filled_;
  }
  // Stored as (-v, -u, 0), which keeps the third axis always zero.
  window_[filled_++] = {-double(v), -double(u), 0.0};

  std::array<float, 3> mean{};
  for (int axis = 0; axis < 3; ++axis) {
    float sum = 0;
    for (size_t i = 0; i < filled_; ++i) sum += float(window_[i][axis]);
    mean[axis] = sum / float(filled_);
  }
  return mean;
}

// Integer division truncates toward zero: 8.9 gives 8 / 3 = 2, and -2.5 gives -2 / 3 = 0.
int32_t cursor_step(float m) { return int32_t(m) / 3; }
