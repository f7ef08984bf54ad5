/*
 * Reads a whole two-channel WAV into memory after bounding its size, and checks the RIFF/WAVE
 * tags. It then walks the chunks until a data chunk follows a format chunk that matches 16 kHz,
 * 16-bit stereo PCM. That chunk's bytes are copied out as interleaved samples.
 */
#include "tools/enhancer_training/wav_reader.h"

#include <cstring>
#include <fstream>

namespace {

constexpr uint32_t kMaxBytes = 1u << 30;  // an hour of audio is 230 MB

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool format_fits(const uint8_t* fmt, uint32_t size) {
  // Only format, channels, rate and bit depth are compared; byte rate and block align are not.
  return size >= 16 && le16(fmt) == 1 && le16(fmt + 2) == 2 &&
         le32(fmt + 4) == 16000 && le16(fmt + 14) == 16;
}

}  // namespace

bool read_stereo_wav(const std::string& path, std::vector<int16_t>* samples,
                     std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 12 || size > kMaxBytes) {
    *error = path + ": not a WAV file of a usable size";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *error = "cannot read " + path;
    return false;
  }
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = path + ": not a RIFF WAVE file";
    return false;
  }
  bool format_ok = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const uint32_t length = le32(chunk + 4);
    // A chunk running past the file ends the walk, and the call fails with the format message.
    if (length > bytes.size() - at - 8) break;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A later format chunk replaces the verdict of an earlier one.
      format_ok = format_fits(chunk + 8, length);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A data chunk met before a fitting format chunk ends the walk.
      if (!format_ok) break;
      // Only whole 4-byte frames are kept. For example, a length of 10 gives 2 frames, or 4
      // samples.
      samples->resize(length / 4 * 2);
      std::memcpy(samples->data(), chunk + 8, samples->size() * 2);
      return true;
    }
    // Skips the header, the body and the pad byte that follows odd lengths.
    at += 8 + size_t{length} + (length & 1);
  }
  *error = path + ": not 16 kHz 16-bit two-channel PCM";
  return false;
}
