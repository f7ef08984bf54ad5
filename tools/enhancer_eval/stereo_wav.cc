/*
 * Reads the data set's stereo WAV files in two steps. parse_wav_layout walks the RIFF chunks in a
 * file's head, compares the format chunk with fixed PCM 16-bit, 16 kHz, two-channel values, and
 * records where the sample chunk lies. parse_stereo_wav runs that over a whole file and splits
 * each 4-byte frame into the two microphone vectors. The format chunk must come before the sample
 * chunk.
 */
#include "tools/enhancer_eval/stereo_wav.h"

namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kRate = 16000;
constexpr uint16_t kBits = 16;
// 2 channels × 16 bits / 8 = 4 bytes per stereo frame.
constexpr size_t kFrameBytes = kChannels * kBits / 8;

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Builds the little-endian value starting from its most significant byte, at offset 3.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint16_t u16_at(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

bool format_is_expected(const std::string& head, size_t at, uint32_t size, std::string* error) {
  if (size < 16) {
    *error = "format chunk too short";
    return false;
  }
  // Byte rate must be 16000 × 4 = 64000 and block align 4. A chunk longer than 16 bytes passes
  // when its first 16 bytes match.
  const bool ok = u16_at(head, at) == kPcmFormat && u16_at(head, at + 2) == kChannels &&
                  u32_at(head, at + 4) == kRate && u32_at(head, at + 8) == kRate * kFrameBytes &&
                  u16_at(head, at + 12) == kFrameBytes && u16_at(head, at + 14) == kBits;
  if (!ok) *error = "not PCM 16-bit, 16000 Hz, 2 channels";
  return ok;
}

}  // namespace

bool parse_wav_layout(const std::string& head, size_t file_size, WavLayout* layout,
                      std::string* error) {
  if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  bool have_format = false;
  for (size_t at = 12; at + 8 <= head.size();) {
    const std::string id = head.substr(at, 4);
    const uint32_t size = u32_at(head, at + 4);
    const size_t body = at + 8;
    if (id == "data") {
      // A sample chunk met before any format chunk ends the search with the "no format chunk"
      // reason.
      if (!have_format) break;
      // A size that is not a multiple of 4 would leave half a frame at the end.
      if (size > file_size - body || size % kFrameBytes != 0) {
        *error = "sample chunk runs past the file or splits a frame";
        return false;
      }
      layout->data_offset = body;
      layout->data_bytes = size;
      return true;
    }
    // Every chunk other than the sample chunk must lie wholly inside head, or the walk stops.
    if (size > head.size() - body) break;
    if (id == "fmt ") {
      if (!format_is_expected(head, body, size, error)) return false;
      have_format = true;
    }
    // Odd-sized chunks carry one pad byte. For example, a size of 7 puts the next chunk at body +
    // 8.
    at = body + size + (size & 1);
  }
  *error = have_format ? "no sample chunk in the file's head" : "no format chunk before the samples";
  return false;
}

bool parse_stereo_wav(const std::string& file, StereoPcm* pcm, std::string* error) {
  WavLayout layout;
  if (!parse_wav_layout(file, file.size(), &layout, error)) return false;
  const size_t frames = layout.data_bytes / kFrameBytes;
  pcm->mic1.resize(frames);
  pcm->mic2.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const size_t at = layout.data_offset + i * kFrameBytes;
    // Casting the unsigned value to int16_t reads it as two's complement, so 0xFFFF becomes -1.
    pcm->mic1[i] = static_cast<int16_t>(u16_at(file, at));
    pcm->mic2[i] = static_cast<int16_t>(u16_at(file, at + 2));
  }
  return true;
}
