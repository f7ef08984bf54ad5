// The dongle's input reports on the audio path: every 64 bytes of the
// input are one report, classified as the reader classifies it; audio
// reports are assembled into blocks and decoded as the audio thread does.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/audio_block_assembler.h"
#include "device/hid_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AudioBlockAssembler assembler;
  PcmFrame frame;
  for (size_t at = 0; at < size; at += kHidReportSize) {
    uint8_t report[kHidReportSize] = {};
    std::memcpy(report, data + at, size - at < kHidReportSize ? size - at : kHidReportSize);
    listener_kind_of(report[0]);
    if (report[0] == kReportAudio) assembler.feed(report, frame);
  }
  // A whole block straight from the input, as a decoder sees one.
  if (size >= kAudioBlockBytes) {
    uint8_t block[kAudioBlockBytes];
    std::memcpy(block, data, kAudioBlockBytes);
    decode_audio_block(block, frame);
  }
  return 0;
}
