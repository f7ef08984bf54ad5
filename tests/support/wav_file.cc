/*
 * Writes 16-bit PCM as a WAV file: a 44-byte header and then the samples, with every field written
 * in the host's byte order.
 */
#include "tests/support/wav_file.h"

#include <fstream>

void write_wav(const std::string& path, uint16_t channels, uint32_t rate,
               const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  out << "RIFF";
  // The RIFF size counts everything after these eight bytes, which is 36 header bytes plus the
  // data. For example, 3200 samples give 36 + 6400 = 6436.
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out << "data";
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}
