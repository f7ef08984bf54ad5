#pragma once
#include <cstddef>
#include <cstdint>

#include "device/ima_adpcm.h"

namespace pensim {

// Stereo IMA ADPCM in the WAVE block layout the pen uses: per channel a
// 4-byte header (first sample, step index, zero), then groups of 4 bytes per
// channel holding 8 samples each, low nibble first.
constexpr size_t kBlockBytes = 168;
constexpr size_t kSamplesPerChannel = 161;

// Per-channel coder state carried from block to block.
using AdpcmChannel = ImaChannelState;

// Encodes 161 interleaved stereo samples (left first) into one block.
void encode_block(const int16_t* interleaved, AdpcmChannel state[2], uint8_t out[kBlockBytes]);

}  // namespace pensim
