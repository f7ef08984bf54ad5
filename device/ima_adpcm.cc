/*
 * Decodes IMA ADPCM. ima_expand_nibble moves one channel's predictor and step index for each 4-bit
 * code. adpcm_decode_block seeds each channel from its block header, then feeds it the nibbles of
 * its 4-byte groups in order and writes interleaved output. adpcm_samples_per_block checks the
 * block size and gives the per-channel count that the decoder and its callers size buffers by.
 */
#include "device/ima_adpcm.h"

namespace {

// The standard IMA step sizes and index adjustments.
constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// This table is indexed by the whole nibble, so the sign bit (8) does not change how far the step
// index moves.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMaxStepIndex = 88;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kGroupBytes = 4;  // per channel, 8 samples

}  // namespace

int ima_step_size(int step_index) { return kStepTable[step_index]; }

int16_t ima_expand_nibble(ImaChannelState& state, uint8_t nibble) {
  const int step = kStepTable[state.index];
  // The difference is step/8, plus step, step/2 and step/4 for bits 4, 2 and 1. At index 0 (step
  // 7), nibble 5 gives 0 + 7 + 1 = 8, so the sample rises by 8 and the index moves by 4 to 4.
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  state.predictor += (nibble & 8) ? -diff : diff;
  if (state.predictor > 32767) state.predictor = 32767;
  if (state.predictor < -32768) state.predictor = -32768;
  state.index += kIndexTable[nibble];
  if (state.index < 0) state.index = 0;
  if (state.index > kMaxStepIndex) state.index = kMaxStepIndex;
  return static_cast<int16_t>(state.predictor);
}

size_t adpcm_samples_per_block(size_t block_size, int channels) {
  if (channels < 1) return 0;
  const size_t ch = static_cast<size_t>(channels);
  const size_t headers = kHeaderBytes * ch;
  if (block_size < headers || (block_size - headers) % (kGroupBytes * ch) != 0) return 0;
  // Each data byte per channel yields two samples, plus one header sample: 168 bytes for 2
  // channels leave 160 after headers, and 160 / 2 * 2 + 1 = 161.
  return 1 + (block_size - headers) / ch * 2;
}

size_t adpcm_decode_block(const uint8_t* block, size_t block_size, int channels, int16_t* out,
                          size_t out_capacity) {
  const size_t samples = adpcm_samples_per_block(block_size, channels);
  const size_t ch = static_cast<size_t>(channels);
  if (samples == 0 || out_capacity < samples * ch) return 0;

  ImaChannelState states[8];
  if (ch > sizeof(states) / sizeof(states[0])) return 0;
  for (size_t c = 0; c < ch; ++c) {
    const uint8_t* header = block + kHeaderBytes * c;
    // A nonzero fourth header byte or an index past the table rejects the block before any nibble
    // is read.
    if (header[2] > kMaxStepIndex || header[3] != 0) return 0;
    states[c].predictor = static_cast<int16_t>(header[0] | (header[1] << 8));
    states[c].index = header[2];
    out[c] = static_cast<int16_t>(states[c].predictor);
  }

  const uint8_t* data = block + kHeaderBytes * ch;
  const size_t groups = (samples - 1) / 8;
  for (size_t g = 0; g < groups; ++g) {
    for (size_t c = 0; c < ch; ++c) {
      const uint8_t* group = data + (g * ch + c) * kGroupBytes;
      // Sample s of this group is output sample 1 + 8g + s of the channel.
      int16_t* first = out + (1 + g * 8) * ch + c;
      for (size_t b = 0; b < kGroupBytes; ++b) {
        first[(2 * b) * ch] = ima_expand_nibble(states[c], group[b] & 0x0F);
        first[(2 * b + 1) * ch] = ima_expand_nibble(states[c], group[b] >> 4);
      }
    }
  }
  return samples;
}
