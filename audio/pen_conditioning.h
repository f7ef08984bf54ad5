#pragma once
#include <cstdint>

// The pen's microphones deliver samples with a DC offset of about 850 at one
// eighth of full scale; conditioning removes the offset and restores the
// level: clamp((s - 850) * 8) to 16 bits. The subtraction is done in full
// precision, so a sample near the negative limit clips to -32768 instead of
// wrapping round to a loud positive value.
constexpr int kPenDcOffset = 850;
constexpr int kPenGain = 8;

inline int16_t condition_pen_sample(int16_t s) {
  int v = (static_cast<int>(s) - kPenDcOffset) * kPenGain;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// Conditions the left sample of each of `frames` interleaved stereo frames
// into `mono`.
void condition_left_channel(const int16_t* stereo, int frames, int16_t* mono);

// Conditions both samples of each stereo frame into the enhancer's input
// layout: four floats per frame (left, right, 0, 0).
void condition_for_enhancer(const int16_t* stereo, int frames, float* enhancer_frames);
