#include "tools/pensim/adpcm_encoder.h"

#include <algorithm>

namespace pensim {
namespace {

const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Chooses the nibble closest to `sample` and moves the state exactly as a
// decoder will, so both stay in step.
uint8_t encode_sample(int sample, AdpcmChannel* state) {
  const int step = kStepTable[state->step_index];
  int diff = sample - state->predictor;
  uint8_t nibble = 0;
  if (diff < 0) {
    nibble = 8;
    diff = -diff;
  }
  int part = step;
  for (uint8_t bit = 4; bit; bit >>= 1, part >>= 1) {
    if (diff >= part) {
      nibble |= bit;
      diff -= part;
    }
  }
  int delta = step >> 3;
  if (nibble & 4) delta += step;
  if (nibble & 2) delta += step >> 1;
  if (nibble & 1) delta += step >> 2;
  state->predictor += (nibble & 8) ? -delta : delta;
  state->predictor = std::clamp(state->predictor, -32768, 32767);
  state->step_index = std::clamp(state->step_index + kIndexTable[nibble], 0, 88);
  return nibble;
}

}  // namespace

void encode_block(const int16_t* interleaved, AdpcmChannel state[2], uint8_t out[kBlockBytes]) {
  for (int ch = 0; ch < 2; ++ch) {
    state[ch].predictor = interleaved[ch];
    const uint16_t first = static_cast<uint16_t>(interleaved[ch]);
    out[ch * 4 + 0] = static_cast<uint8_t>(first & 0xFF);
    out[ch * 4 + 1] = static_cast<uint8_t>(first >> 8);
    out[ch * 4 + 2] = static_cast<uint8_t>(state[ch].step_index);
    out[ch * 4 + 3] = 0;
  }
  size_t pos = 8;
  for (size_t group = 0; group < (kSamplesPerChannel - 1) / 8; ++group) {
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t pair = 0; pair < 4; ++pair) {
        const size_t n = 1 + group * 8 + pair * 2;
        const uint8_t low = encode_sample(interleaved[n * 2 + ch], &state[ch]);
        const uint8_t high = encode_sample(interleaved[(n + 1) * 2 + ch], &state[ch]);
        out[pos++] = static_cast<uint8_t>(low | (high << 4));
      }
    }
  }
}

}  // namespace pensim
