#pragma once
#include <cstddef>
#include <cstdint>

#include "device/ima_adpcm.h"
#include "device/pen_protocol.h"

namespace pensim {

// Stereo IMA ADPCM in the WAVE block layout the pen uses: per channel a
// 4-byte header (first sample, step index, zero), then groups of 4 bytes per
// channel holding 8 samples each, low nibble first. A block holds
// pen_protocol::kAudioSamplesPerChannel samples per channel in
// pen_protocol::kAudioBlockBytes bytes.

// Per-channel coder state carried from block to block.
using AdpcmChannel = ImaChannelState;

// Encodes one block's interleaved stereo samples (left first).
void encode_block(const int16_t* interleaved, AdpcmChannel state[pen_protocol::kAudioChannels],
                  uint8_t out[pen_protocol::kAudioBlockBytes]);

}  // namespace pensim
