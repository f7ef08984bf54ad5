/*
 * Encodes stereo IMA ADPCM blocks. encode_block writes each channel's header from the first frame
 * and the current step index. It then codes the remaining samples eight per channel at a time
 * through encode_sample. encode_sample picks a sign-and-magnitude nibble by successive
 * approximation and advances the shared state with the decoder's expansion, carrying the state on
 * into the next block.
 */
#include "tools/pensim/adpcm_encoder.h"

namespace pensim {
namespace {

using pen_protocol::kAudioChannels;

// Chooses the code whose step lands closest to `sample`, then moves the
// state exactly as the decoder will.
uint8_t encode_sample(int sample, AdpcmChannel* state) {
  const int step = ima_step_size(state->index);
  int diff = sample - state->predictor;
  uint8_t nibble = 0;
  if (diff < 0) {
    nibble = 8;
    diff = -diff;
  }
  int part = step;
  // Tries step, step/2 and step/4. For example, with step 16 and diff 27: 27 ≥ 16 sets 4, leaving
  // 11; 11 ≥ 8 sets 2, leaving 3; 3 < 4, so the nibble is 6.
  for (uint8_t bit = 4; bit; bit >>= 1, part >>= 1) {
    if (diff >= part) {
      nibble |= bit;
      diff -= part;
    }
  }
  ima_expand_nibble(*state, nibble);
  return nibble;
}

}  // namespace

void encode_block(const int16_t* interleaved, AdpcmChannel state[kAudioChannels],
                  uint8_t out[pen_protocol::kAudioBlockBytes]) {
  for (int ch = 0; ch < kAudioChannels; ++ch) {
    // The header carries the first sample exactly, so the predictor restarts from it.
    state[ch].predictor = interleaved[ch];
    const uint16_t first = static_cast<uint16_t>(interleaved[ch]);
    out[ch * 4 + 0] = static_cast<uint8_t>(first & 0xFF);
    out[ch * 4 + 1] = static_cast<uint8_t>(first >> 8);
    out[ch * 4 + 2] = static_cast<uint8_t>(state[ch].index);
    out[ch * 4 + 3] = 0;
  }
  size_t pos = 8;
  // The first sample of each channel is in the header, so the rest fill (samples − 1) / 8 groups.
  for (size_t group = 0; group < (pen_protocol::kAudioSamplesPerChannel - 1) / 8; ++group) {
    for (int ch = 0; ch < kAudioChannels; ++ch) {
      for (size_t pair = 0; pair < 4; ++pair) {
        // Sample numbers start at 1, after the header sample.
        const size_t n = 1 + group * 8 + pair * 2;
        const uint8_t low = encode_sample(interleaved[n * kAudioChannels + ch], &state[ch]);
        const uint8_t high = encode_sample(interleaved[(n + 1) * kAudioChannels + ch], &state[ch]);
        // The earlier sample goes in the low nibble.
        out[pos++] = static_cast<uint8_t>(low | (high << 4));
      }
    }
  }
}

}  // namespace pensim
