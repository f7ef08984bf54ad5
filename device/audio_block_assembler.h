#pragma once
#include <cstddef>
#include <cstdint>

#include "device/hid_report.h"
#include "device/pen_protocol.h"

// Reassembles the pen's audio reports (type 17) into 168-byte two-channel
// IMA ADPCM blocks and decodes each whole block into one PCM frame.
//
// The pen sends a block as pieces of 62, 62 and 44 payload bytes; any split
// works as long as the pieces add up to 168 and the last one carries 44.
// A piece that would overflow the block, or a closing piece that leaves the
// block short, throws the partial block away.
//
// The state is the caller's; one thread at a time. No allocation, lock or
// I/O in `feed`.

// The audio framing, named unqualified by the connection and the sound
// sources; pen_protocol.h holds it.
using pen_protocol::kAudioBlockBytes;
using pen_protocol::kPcmFrameBytes;

struct PcmFrame {
  uint8_t bytes[kPcmFrameBytes];
};

enum class BlockResult {
  kPending,   // no whole block yet (or a partial block was thrown away)
  kFrame,     // a block was decoded; the frame holds its first 640 bytes
  kBadBlock,  // a whole block came in but did not decode; it is dropped
};

class AudioBlockAssembler {
 public:
  // Feeds one 64-byte audio report; `frame` is written only on kFrame.
  BlockResult feed(const uint8_t (&report)[kHidReportSize], PcmFrame& frame);
  // Bytes of the block collected so far.
  size_t fill() const { return fill_; }

 private:
  uint8_t block_[kAudioBlockBytes] = {};
  size_t fill_ = 0;
};

// Decodes one whole block into a frame; false when the block does not
// decode to 161 samples per channel. Pure.
bool decode_audio_block(const uint8_t (&block)[kAudioBlockBytes], PcmFrame& frame);
