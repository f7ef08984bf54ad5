/*
 * Collects audio-report payloads in a fixed block buffer. Once a closing piece completes the block
 * exactly, it decodes the block into 16-bit PCM, written little-endian into a frame.
 */
#include "device/audio_block_assembler.h"

#include <cstring>
#include <iterator>

#include "device/ima_adpcm.h"

using pen_protocol::kAudioChannels;
using pen_protocol::kAudioSamplesPerChannel;
using pen_protocol::kBlockClosingPiece;

BlockResult AudioBlockAssembler::feed(const uint8_t (&report)[kHidReportSize], PcmFrame& frame) {
  const size_t piece = report[1];
  if (piece == 0) return BlockResult::kPending;
  // An oversize piece, or one that overruns the block, resets the fill and drops the partial
  // block; for example 62+62+62 = 186 exceeds 168.
  if (piece > kMaxReportPayload || fill_ + piece > kAudioBlockBytes) {
    fill_ = 0;
    return BlockResult::kPending;
  }
  std::memcpy(block_ + fill_, report + kReportPayloadOffset, piece);
  fill_ += piece;
  if (piece != kBlockClosingPiece) return BlockResult::kPending;

  const bool whole = fill_ == kAudioBlockBytes;
  fill_ = 0;
  // A closing piece that leaves the block short, say 62+44 = 106, also drops it.
  if (!whole) return BlockResult::kPending;
  return decode_audio_block(block_, frame) ? BlockResult::kFrame : BlockResult::kBadBlock;
}

bool decode_audio_block(const uint8_t (&block)[kAudioBlockBytes], PcmFrame& frame) {
  int16_t samples[kAudioSamplesPerChannel * kAudioChannels];
  const size_t decoded =
      adpcm_decode_block(block, kAudioBlockBytes, kAudioChannels, samples, std::size(samples));
  if (decoded != kAudioSamplesPerChannel) return false;
  for (size_t i = 0; i < kPcmFrameBytes / 2; ++i) {
    const auto value = static_cast<uint16_t>(samples[i]);
    // Low byte first, whatever the host's byte order.
    frame.bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
    frame.bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return true;
}
