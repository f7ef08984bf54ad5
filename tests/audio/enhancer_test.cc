#include "audio/enhancer/enhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "audio/enhancer/enhancer_beamformer.h"
#include "tests/audio/enhancer_fixture.h"
#include "tests/audio/test_models.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

constexpr int kDelay = 512;  // samples from input to output

std::vector<float> noise(size_t n, float level, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, level);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

class RandomModel {
 public:
  explicit RandomModel(uint32_t seed) : builder_(random_model(seed)) {
    EXPECT_TRUE(enhancer_model_parse(builder_.bytes().data(), builder_.size(), &model_));
  }
  const EnhancerModel* get() const { return &model_; }

 private:
  ModelBuilder builder_;
  EnhancerModel model_;
};

TEST(EnhancerCreate, RejectsBadConfigurationsAndFitsThePipelinesMegabyte) {
  std::vector<uint8_t> memory(1 << 20);
  EnhancerInstance* handle = nullptr;
  EnhancerConfig good;
  good.memory = memory.data() + 1;  // the caller's block need not be aligned
  good.memory_size = static_cast<uint32_t>(memory.size() - 1);
  good.mode = 1;
  ASSERT_LE(enhancer_memory_size(), 1u << 20);

  EnhancerConfig no_memory = good;
  no_memory.memory = nullptr;
  EnhancerConfig mode_3 = good;
  mode_3.mode = 3;
  EnhancerConfig too_small = good;
  too_small.memory_size = enhancer_memory_size() - 64;
  for (const EnhancerConfig* bad : {&no_memory, &mode_3, &too_small}) {
    EXPECT_EQ(enhancer_create(&handle, bad), kEnhancerBadArgument);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(enhancer_create(nullptr, &good), kEnhancerBadArgument);
  EXPECT_EQ(enhancer_create(&handle, nullptr), kEnhancerBadArgument);

  for (uint32_t mode : {0u, 1u, 2u}) {
    good.mode = mode;
    handle = nullptr;
    EXPECT_EQ(enhancer_create(&handle, &good), kEnhancerOk);
    EXPECT_NE(handle, nullptr);
  }
  good.memory_size = enhancer_memory_size();
  EXPECT_EQ(enhancer_create(&handle, &good), kEnhancerOk);
}

TEST(EnhancerCalls, ArgumentErrorsReturnTwoAndChangeNothing) {
  TestEnhancer e;
  const std::vector<float> ch = noise(256 * 3, 1000.0f, 1);
  e.run(ch, ch);
  const std::vector<uint8_t> before = e.memory();
  const std::vector<float> frames(256 * 4, 1.0f);
  for (uint32_t count : {0u, 1u, 255u, 257u, 512u}) {
    EXPECT_EQ(enhancer_put_frames(e.handle(), frames.data(), count), kEnhancerBadArgument)
        << count;
  }
  // Samples that are no numbers, on either channel, anywhere in the frame;
  // the two ignored floats of a frame may hold anything.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [index, value] :
       std::vector<std::pair<size_t, float>>{{0, nan}, {1, inf}, {1020, -inf}, {1021, nan}}) {
    std::vector<float> spoiled = frames;
    spoiled[index] = value;
    EXPECT_EQ(enhancer_put_frames(e.handle(), spoiled.data(), 256), kEnhancerBadArgument)
        << index;
  }
  std::vector<float> ignored_nan = frames;
  ignored_nan[2] = nan;
  ignored_nan[1023] = inf;
  EXPECT_EQ(enhancer_put_frames(e.handle(), ignored_nan.data(), 256), kEnhancerOk);
  const std::vector<uint8_t> after_good_frame = e.memory();
  EXPECT_EQ(enhancer_put_frames(nullptr, frames.data(), 256), kEnhancerBadArgument);
  EXPECT_EQ(enhancer_put_frames(e.handle(), nullptr, 256), kEnhancerBadArgument);
  int16_t out[256];
  int16_t count;
  EXPECT_EQ(enhancer_process(nullptr, out, &count), kEnhancerBadArgument);
  EXPECT_EQ(enhancer_process(e.handle(), nullptr, &count), kEnhancerBadArgument);
  EXPECT_EQ(enhancer_process(e.handle(), out, nullptr), kEnhancerBadArgument);
  EXPECT_EQ(e.memory(), after_good_frame);
  EXPECT_NE(before, after_good_frame);
}

TEST(EnhancerCalls, WrongSignatureReturnsSixAndChangesNothing) {
  TestEnhancer e;
  const std::vector<float> ch = noise(256 * 3, 1000.0f, 1);
  e.run(ch, ch);
  // A handle whose first word is not the signature: the live instance with
  // that word spoiled.
  uint32_t signature;
  std::memcpy(&signature, e.handle(), 4);
  ASSERT_EQ(signature, kEnhancerSignature);
  const uint32_t spoiled = signature ^ 1;
  std::memcpy(e.handle(), &spoiled, 4);
  const std::vector<uint8_t> before = e.memory();

  int16_t out[256];
  std::fill(out, out + 256, int16_t{0x5a5a});
  int16_t count = -7;
  const std::vector<float> frames = frames_of(ch.data(), ch.data());
  EXPECT_EQ(enhancer_put_frames(e.handle(), frames.data(), 256), kEnhancerBadSignature);
  EXPECT_EQ(enhancer_process(e.handle(), out, &count), kEnhancerBadSignature);
  EXPECT_EQ(count, -7);
  for (int16_t s : out) ASSERT_EQ(s, 0x5a5a);
  EXPECT_EQ(e.memory(), before);
}

// Zero spectra must give exact zeros through the network's logs, the
// beamformer's divisions and the synthesis, whatever the masks and however
// far the beamformer has adapted.
TEST(EnhancerSignal, SilenceGivesSilenceFromTheStartAndAfterSound) {
  RandomModel random(7);
  const EnhancerModel* models[] = {nullptr, random.get()};
  for (const EnhancerModel* model : models) {
    TestEnhancer e(model);
    const std::vector<float> zeros(256 * 40, 0.0f);
    for (int16_t s : e.run(zeros, zeros)) ASSERT_EQ(s, 0);

    const std::vector<float> a = noise(256 * 40, 3000.0f, 2);
    const std::vector<float> b = noise(256 * 40, 3000.0f, 3);
    e.run(a, b);
    const std::vector<int16_t> after = e.run(zeros, zeros);
    // The last analysis window holding sound ends 256 samples into the
    // silence; with the delay, its gained synthesis reaches 768 samples.
    for (size_t n = kDelay + 256; n < after.size(); ++n) ASSERT_EQ(after[n], 0) << n;
    EXPECT_NE(std::count(after.begin(), after.begin() + kDelay, 0), kDelay);
  }
}

TEST(EnhancerSignal, FirstOutputFrameIsZero) {
  RandomModel random(8);
  TestEnhancer e(random.get());
  const std::vector<float> a = noise(256, 5000.0f, 4);
  const std::vector<float> b = noise(256, 5000.0f, 5);
  for (int16_t s : e.run(a, b)) ASSERT_EQ(s, 0);
}

// With H = 1 and identical channels the fixed beam is the channel itself and
// the noise reference vanishes, whatever the spectrum.
TEST(EnhancerBeamformer, IdenticalChannelsWithUnitTransferGiveTheChannel) {
  std::vector<float> ones(256, 1.0f), zeros(256, 0.0f);
  enhancer::Beamformer bf;
  enhancer::beamformer_init(&bf, ones.data(), zeros.data());
  const std::vector<float> x = noise(2 * 257, 1e5f, 6);
  std::vector<float> y(512), u(512);
  enhancer::beamformer_output(bf, x.data(), x.data(), y.data(), u.data());
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(y[i], x[i]) << i;
    ASSERT_EQ(u[i], 0.0f) << i;
  }
}

// End to end with the neutral model: until the transfer function starts
// adapting (10 adaptation frames, frame 10), identical channels come out as
// the input delayed by 512 samples, scaled only by the window's overlap
// (within 1 %).
// The Nyquist bin is not synthesised, so the signal is a sum of tones
// below it.
TEST(EnhancerSignal, IdenticalChannelsPassThroughBeforeAdaptation) {
  TestEnhancer e(&neutral_enhancer_model());
  std::vector<float> ch(256 * 11);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> phase(0, 2 * M_PI), hz(80, 7000);
  for (int tone = 0; tone < 12; ++tone) {
    const double f = hz(rng), p = phase(rng);
    for (size_t n = 0; n < ch.size(); ++n) {
      ch[n] += static_cast<float>(1500 * std::sin(2 * M_PI * f * n / 16000 + p));
    }
  }
  const std::vector<int16_t> out = e.run(ch, ch);
  double worst = 0;
  for (size_t n = 2 * 256; n < out.size(); ++n) {
    worst = std::max(worst, std::fabs(out[n] - ch[n - kDelay]) /
                                (std::fabs(ch[n - kDelay]) + 100.0));
  }
  EXPECT_LT(worst, 0.011);
}

// With the neutral model a constant input settles to a constant output
// (times the overlap's gain, 0.990 … 1.002); the conversion clamps to 16
// bits and truncates toward zero.
TEST(EnhancerSignal, OutputIsClampedAndTruncatedTowardZero) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1e6f, 32767},  {40000.0f, 32767}, {-1e6f, -32768}, {-40000.0f, -32768},
               {0.9f, 0},      {-0.9f, 0},        {1.5f, 1},       {-1.5f, -1},
               {2.9f, 2},      {-2.9f, -2}};
  for (const Case& c : cases) {
    TestEnhancer e(&neutral_enhancer_model());
    const std::vector<float> ch(256 * 9, c.in);
    const std::vector<int16_t> out = e.run(ch, ch);
    for (size_t n = 3 * 256; n < out.size(); ++n) {
      ASSERT_EQ(out[n], c.out) << "input " << c.in << " sample " << n;
    }
  }
}

}  // namespace
