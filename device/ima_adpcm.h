#pragma once
#include <cstddef>
#include <cstdint>

// IMA ADPCM decoding of blocks in the WAVE layout. Pure; safe from any
// thread; no allocation.
//
// A block holds, per channel, a 4-byte header (16-bit little-endian first
// sample, step index 0 to 88, a zero byte) and then groups of 4 bytes per
// channel in turn, each group carrying 8 samples of its channel, low nibble
// first. The header sample is the first output sample of its channel.

// One channel's coder state: the last sample and the step index (0 to 88).
struct ImaChannelState {
  int predictor = 0;
  int index = 0;
};

// The step size of a step index (0 to 88).
int ima_step_size(int step_index);

// Applies one 4-bit code to `state` and returns the new sample. An encoder
// that moves its state with this stays in step with every decoder.
int16_t ima_expand_nibble(ImaChannelState& state, uint8_t nibble);

// Samples per channel that a block of `block_size` bytes for `channels`
// channels decodes to; 0 when the size does not fit the layout.
size_t adpcm_samples_per_block(size_t block_size, int channels);

// Decodes one block into `out`, interleaved (channel 0 first). Returns the
// samples per channel written, or 0 when a header is invalid, the size does
// not fit the layout, or `out` holds fewer than samples × channels values.
size_t adpcm_decode_block(const uint8_t* block, size_t block_size, int channels, int16_t* out,
                          size_t out_capacity);
