#pragma once
#include <chrono>
#include <cstdint>

#include "device/pen_protocol.h"
#include "tools/pensim/adpcm_encoder.h"
#include "tools/pensim/audio_source.h"

namespace pensim {

// The pen's microphones as its radio sends them: one IMA ADPCM block every
// kBlockPeriod, each bringing the source's next kAudioFrameSamples sample
// pairs. A block holds one pair more, the first of the next block, so that
// block k covers samples 160k to 160k + 160; the receiver keeps the first
// 160 of each and the sound comes out whole, at the source's rate.
// Not thread-safe; pensim's loop thread only.
class PenAudio {
 public:
  static constexpr std::chrono::microseconds kBlockPeriod{
      pen_protocol::kAudioFrameSamples * 1000000 / pen_protocol::kAudioSampleRate};

  // Encodes the next block of `source` (which may change between blocks).
  void next_block(AudioSource& source, uint8_t out[pen_protocol::kAudioBlockBytes]);

 private:
  bool started_ = false;
  int16_t next_first_[pen_protocol::kAudioChannels] = {};  // the pair the next block starts with
  AdpcmChannel coder_[pen_protocol::kAudioChannels];
};

}  // namespace pensim
