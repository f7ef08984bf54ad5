/*
 * Builds each audio block from the pair carried over from the previous block plus the source's
 * next kAudioFrameSamples pairs. The ADPCM state is kept per channel across blocks.
 */
#include "tools/pensim/pen_audio.h"

#include <algorithm>

namespace pensim {

using pen_protocol::kAudioChannels;
using pen_protocol::kAudioFrameSamples;
using pen_protocol::kAudioSamplesPerChannel;

static_assert(PenAudio::kBlockPeriod == std::chrono::milliseconds(10));

void PenAudio::next_block(AudioSource& source, uint8_t out[pen_protocol::kAudioBlockBytes]) {
  if (!started_) {
    // Only the very first block reads its opening pair from the source; every later block reuses
    // the last pair of the block before it.
    source.next(next_first_, 1);
    started_ = true;
  }
  int16_t samples[kAudioSamplesPerChannel * kAudioChannels];
  std::copy_n(next_first_, kAudioChannels, samples);
  source.next(samples + kAudioChannels, kAudioFrameSamples);
  // The final pair is kept so the next block starts with it, which gives the one-pair overlap
  // between consecutive blocks.
  std::copy_n(samples + kAudioFrameSamples * kAudioChannels, kAudioChannels, next_first_);
  encode_block(samples, coder_, out);
}

}  // namespace pensim
