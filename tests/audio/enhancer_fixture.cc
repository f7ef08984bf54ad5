/*
 * Builds an enhancer inside the fixture's own 1 MiB vector and feeds it two channels block by
 * block: each 256 samples are interleaved into frames, put, processed, and the 256 output samples
 * appended.
 */
#include "tests/audio/enhancer_fixture.h"

#include <gtest/gtest.h>

TestEnhancer::TestEnhancer(const EnhancerModel* model, EnhancerCpu cpu)
    : memory_(1 << 20) {
  EnhancerConfig config;
  config.memory = memory_.data();
  config.memory_size = static_cast<uint32_t>(memory_.size());
  config.mode = 1;
  config.model = model;
  config.cpu = cpu;
  EXPECT_EQ(enhancer_create(&handle_, &config), kEnhancerOk);
}

std::vector<float> frames_of(const float* ch1, const float* ch2) {
  // Each frame has four floats and only the first two are filled, so slots 2 and 3 of every frame
  // stay zero.
  std::vector<float> frames(256 * 4, 0.0f);
  for (int n = 0; n < 256; ++n) {
    frames[4 * n] = ch1[n];
    frames[4 * n + 1] = ch2[n];
  }
  return frames;
}

std::vector<int16_t> TestEnhancer::run(const std::vector<float>& ch1,
                                       const std::vector<float>& ch2) {
  std::vector<int16_t> out;
  // Only whole 256-sample blocks run: 600 samples give blocks at 0 and 256, then 512 + 256 > 600
  // stops the loop, so 512 outputs come back and the last 88 samples are dropped. ch2 is read at
  // the same offsets, so it must be at least as long as ch1.
  for (size_t at = 0; at + 256 <= ch1.size(); at += 256) {
    const std::vector<float> frames = frames_of(&ch1[at], &ch2[at]);
    EXPECT_EQ(enhancer_put_frames(handle_, frames.data(), 256), kEnhancerOk);
    int16_t samples[256];
    int16_t count = 0;
    EXPECT_EQ(enhancer_process(handle_, samples, &count), kEnhancerOk);
    EXPECT_EQ(count, 256);
    out.insert(out.end(), samples, samples + 256);
  }
  return out;
}
