#pragma once
#include <cstdint>
#include <vector>

#include "audio/enhancer/enhancer.h"

// An enhancer in a 1 MiB block, the size the recording pipeline gives it.
class TestEnhancer {
 public:
  explicit TestEnhancer(const EnhancerModel* model = nullptr,
                        EnhancerCpu cpu = EnhancerCpu::kDetect);

  EnhancerInstance* handle() const { return handle_; }
  const std::vector<uint8_t>& memory() const { return memory_; }

  // Puts and processes one frame per 256 samples of the two channels and
  // returns the concatenated output.
  std::vector<int16_t> run(const std::vector<float>& ch1,
                           const std::vector<float>& ch2);

 private:
  std::vector<uint8_t> memory_;
  EnhancerInstance* handle_ = nullptr;
};

// Interleaves 256 samples of each channel into the four-float frames.
std::vector<float> frames_of(const float* ch1, const float* ch2);
