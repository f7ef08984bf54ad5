#include "pointer/motion_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// sin(b · k) · 3000 for the rate components used below: what a turn of the
// pen at that rate moves.
constexpr double kStep2M = 299.2830729956989;  // b = 2 000 000
constexpr double kStep1M = 149.8285108130250;  // b = 1 000 000
constexpr double kStep3M = 447.9906712352174;  // b = 3 000 000
constexpr double kTolerance = 0.01;            // single precision

// Held upright (roll 0): the second rate component moves along the second
// axis, the third along the first.
MotionSample upright(int32_t b1, int32_t b2 = 0, int32_t b0 = 0) {
  return {{0, 0, 1000}, {b0, b1, b2}};
}

}  // namespace

TEST(MotionSample, ReadsSignFlagsAndBigEndianMagnitudes) {
  uint8_t payload[24] = {1, 0, 7, 0, 1, 1,  //
                         0x12, 0x34, 0x56, 0, 0, 1, 0xFF, 0xFF, 0xFF,
                         0, 1, 0, 0x80, 0, 0, 0, 0, 0};
  const MotionSample sample = parse_motion_sample(payload);
  EXPECT_EQ(sample.orientation, (std::array<int32_t, 3>{-0x123456, 1, 0xFFFFFF}))
      << "a sign flag other than 1 is positive";
  EXPECT_EQ(sample.rate, (std::array<int32_t, 3>{256, -0x800000, 0}));
}

TEST(MotionTracker, RateScaleIsExactlyTheGivenBits) {
  uint64_t bits = 0;
  std::memcpy(&bits, &MotionTracker::kRateScale, sizeof bits);
  EXPECT_EQ(bits, 0x3E6AD2F2ACFAEF92ull);
}

TEST(MotionTracker, OutputsTheMeanOfOneThenTwoThenTheLastThreeSamples) {
  MotionTracker tracker;
  auto out = tracker.feed(upright(2000000));
  EXPECT_NEAR(out[0], 0, kTolerance);
  EXPECT_NEAR(out[1], -kStep2M, kTolerance) << "the first output is the first sample";
  EXPECT_EQ(out[2], 0);
  out = tracker.feed(upright(0, 1000000));
  EXPECT_NEAR(out[0], -kStep1M / 2, kTolerance);
  EXPECT_NEAR(out[1], -kStep2M / 2, kTolerance) << "the mean of two";
  out = tracker.feed(upright(3000000));
  EXPECT_NEAR(out[0], -kStep1M / 3, kTolerance);
  EXPECT_NEAR(out[1], -(kStep2M + kStep3M) / 3, kTolerance) << "the mean of three";
  out = tracker.feed(upright(0));
  EXPECT_NEAR(out[0], -kStep1M / 3, kTolerance);
  EXPECT_NEAR(out[1], -kStep3M / 3, kTolerance) << "the first sample has left the window";
}

TEST(MotionTracker, RollFromTheFirstSampleTurnsTheAxes) {
  // On its side (roll a quarter turn) a turn about the second axis moves
  // along the first.
  MotionTracker tracker;
  const auto out = tracker.feed({{0, 1000, 0}, {0, 2000000, 0}});
  EXPECT_NEAR(out[0], -kStep2M, kTolerance);
  EXPECT_NEAR(out[1], 0, kTolerance);
}

TEST(MotionTracker, RollIsIntegratedWhileMovingAndReadAfreshWhenStill) {
  // Moving: a later sample's orientation is not read, the roll stays 0.
  MotionTracker moving;
  moving.feed(upright(2000000));
  auto out = moving.feed({{0, 1000, 0}, {0, 2000000, 0}});
  EXPECT_NEAR(out[0], 0, kTolerance);
  EXPECT_NEAR(out[1], -kStep2M, kTolerance);

  // Still (small rates): the roll is read from this sample's orientation,
  // for the samples after it.
  MotionTracker resting;
  resting.feed(upright(2000000));
  out = resting.feed({{0, 1000, 0}, {0, 100000, 0}});
  const double still = 14.98902430759352;  // b = 100 000, upright at this sample
  EXPECT_NEAR(out[1], -(kStep2M + still) / 2, kTolerance)
      << "the still sample itself still uses the old roll";
  out = resting.feed({{0, 0, 1000}, {0, 2000000, 0}});
  EXPECT_NEAR(out[0], -kStep2M / 3, kTolerance) << "turned by the roll read when still";
  EXPECT_NEAR(out[1], -(kStep2M + still) / 3, kTolerance);
}

TEST(MotionTracker, CursorStepIsAThirdTruncatedTowardZero) {
  const struct {
    float m;
    int32_t step;
  } cases[] = {{-5.9f, -1}, {2.9f, 0}, {5.9f, 1}, {-2.9f, 0}, {0.0f, 0},
               {-299.28f, -99}, {300.5f, 100}, {-8.99f, -2}};
  for (const auto& c : cases) EXPECT_EQ(cursor_step(c.m), c.step) << c.m;
}
