/*
 * Conditions interleaved stereo pen samples (left at 2i, right at 2i+1) either into mono samples
 * or into four-float enhancer frames that start at 4i.
 */
#include "audio/pen_conditioning.h"

void condition_left_channel(const int16_t* stereo, int frames, int16_t* mono) {
  for (int i = 0; i < frames; ++i) mono[i] = condition_pen_sample(stereo[2 * i]);
}

void condition_for_enhancer(const int16_t* stereo, int frames, float* enhancer_frames) {
  for (int i = 0; i < frames; ++i) {
    float* frame = enhancer_frames + 4 * i;
    frame[0] = condition_pen_sample(stereo[2 * i]);
    frame[1] = condition_pen_sample(stereo[2 * i + 1]);
    frame[2] = 0.0f;
    frame[3] = 0.0f;
  }
}
