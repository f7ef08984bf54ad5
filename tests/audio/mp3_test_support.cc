/*
 * Builds inputs for MP3 encoder tests and checks what the encoder writes. tone makes 16 kHz PCM,
 * and encode_in_chunks feeds it to an AudioEncoder in byte pieces. read_layout walks a finished
 * file held in a string: the ID3v2 tag, an optional Xing/Info frame, then every audio frame up to
 * the 128-byte ID3v1 tag. decode_mp3 runs ffmpeg to get PCM back, and rms, rms_db and correlation
 * compare that PCM with what went in.
 */
#include "tests/audio/mp3_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/encoder/audio_encoder.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

Samples tone(double hertz, double peak, size_t samples) {
  Samples pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    // 16000 is the sample rate, so i / 16000 is the time in seconds; lround rounds to the nearest
    // sample value.
    pcm[i] = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hertz * i / 16000)));
  }
  return pcm;
}

void encode_in_chunks(AudioEncoder& encoder, const Samples& pcm,
                      const std::vector<size_t>& chunks) {
  auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
  const size_t total = pcm.size() * 2;
  // A piece holds twice as many bytes as samples, and next cycles through chunks by modulo; the
  // last piece is cut to what remains, e.g. 5 samples (10 bytes) with chunks {3} go in as 3, 3, 3
  // and 1 bytes.
  for (size_t at = 0, next = 0; at < total; next = (next + 1) % chunks.size()) {
    const size_t count = std::min(chunks[next], total - at);
    encoder.encode(bytes + at, static_cast<int>(count));
    at += count;
  }
}

namespace {

constexpr int kMpeg2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

size_t id3v2_size(const std::string& file) {
  // The size sits in bytes 6 to 9 with 7 bits each, then the 10-byte header is added: bytes 00 00
  // 02 01 give 2 << 7 | 1 = 257, so 267.
  if (file.compare(0, 3, "ID3") != 0 || file.size() < 10) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) size = size << 7 | (uint8_t(file[i]) & 0x7f);
  return 10 + size;
}

// Length of the MPEG-2 Layer III 16 kHz mono frame at `at`, or 0.
size_t frame_length(const std::string& file, size_t at) {
  // The header test accepts 0xf2 and 0xf3 in byte 1, which ignores the protection bit; it also
  // requires sample rate index 2 and channel mode 3 in the other bytes. The length is 72000 * kbps
  // / 16000 plus the padding bit, e.g. 32 kbps gives 144, or 145 when padded.
  if (at + 4 > file.size()) return 0;
  const uint8_t b1 = file[at + 1], b2 = file[at + 2], b3 = file[at + 3];
  const bool header = uint8_t(file[at]) == 0xff && (b1 & 0xfe) == 0xf2 &&
                      ((b2 >> 2) & 3) == 2 && (b3 >> 6) == 3;
  // b2 >> 4 is at most 15, so the lookup stays inside the table; indexes 0 and 15 hold 0 and
  // reject the frame.
  const int kbps = kMpeg2Kbps[b2 >> 4];
  if (!header || kbps == 0) return 0;
  return 72000 * kbps / 16000 + ((b2 >> 1) & 1);
}

// Big-endian: the byte at `at` is the most significant.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint8_t(s[at + 1]) << 16 | uint8_t(s[at + 2]) << 8 |
         uint8_t(s[at + 3]);
}

// `xing` is the offset of "Xing"/"Info": flags, then the fields they name
// (frames, bytes, a 100-byte seek table, quality), then LAME's extension
// with the delay and padding in 12 bits each at its byte 21.
long tagged_samples(const std::string& file, size_t xing) {
  // Without the frames field (flag bit 0) no sample count can be derived, so the result is -1.
  const uint32_t flags = be32(file, xing + 4);
  if (!(flags & 1)) return -1;
  const long frames = be32(file, xing + 8);
  // The LAME extension starts after "Xing", the flags, 4 bytes for each of the frames, bytes and
  // quality fields present, and 100 for the seek table. For flags 0x0f that is 8 + 12 + 100 = 120
  // bytes past `xing`.
  const size_t lame = xing + 8 + 4 * ((flags & 1) + ((flags >> 1) & 1) + ((flags >> 3) & 1)) +
                      100 * ((flags >> 2) & 1);
  if (lame + 24 > file.size() || file.compare(lame, 4, "LAME") != 0) return -1;
  // Bytes 21 to 23 of the extension hold two 12-bit values: 0x24 0x01 0x20 gives a delay of 0x240
  // = 576 and padding of 0x120 = 288.
  const long delay = uint8_t(file[lame + 21]) << 4 | uint8_t(file[lame + 22]) >> 4;
  const long padding = (uint8_t(file[lame + 22]) & 0xf) << 8 | uint8_t(file[lame + 23]);
  return frames * 576 - delay - padding;
}

}  // namespace

Mp3Layout read_layout(const std::string& file) {
  Mp3Layout layout;
  layout.tag_end = id3v2_size(file);
  if (layout.tag_end == 0) layout.error = "no ID3v2 tag at the start";
  // Both tags are checked; when both are missing, the ID3v1 message replaces the ID3v2 one.
  if (file.size() < layout.tag_end + 128 || file.compare(file.size() - 128, 3, "TAG") != 0) {
    layout.error = "no ID3v1 tag at the end";
  }
  if (!layout.error.empty()) return layout;
  const size_t end = file.size() - 128;
  size_t at = layout.tag_end;
  // length >= 17 keeps the 4 bytes read at offset 13 inside the frame. Only a frame carrying the
  // tag is skipped and left out of audio_frames; otherwise it is counted as audio below.
  if (size_t length = frame_length(file, at); length >= 17) {
    const std::string tag = file.substr(at + 13, 4);  // behind 9 bytes of side information
    if (tag == "Xing" || tag == "Info") {
      layout.info_tag = tag;
      layout.tagged_samples = tagged_samples(file, at + 13);
      at += length;
    }
  }
  // Frames must follow each other exactly up to the ID3v1 tag: a gap, a bad header or a frame
  // running past `end` stops the walk with that offset.
  while (at < end) {
    const size_t length = frame_length(file, at);
    if (length == 0 || at + length > end) {
      layout.error = "no MPEG-2 Layer III 16 kHz mono frame at byte " + std::to_string(at);
      return layout;
    }
    ++layout.audio_frames;
    at += length;
  }
  return layout;
}

bool have_ffmpeg() {
  // command -v exits with 0 only when ffmpeg is found on PATH.
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

Decoded decode_mp3(const std::string& path) {
  TempFolder folder;
  const std::string raw = folder.path() + "/decoded.raw";
  ChildProcess ffmpeg({"/usr/bin/env", "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f",
                       "s16le", "-ac", "1", "-ar", "16000", raw},
                      {});
  Decoded decoded;
  // ffmpeg's stderr is kept even on success, so warnings at its error level show up too.
  if (ffmpeg.wait(60s) != 0) decoded.errors = "ffmpeg failed: ";
  decoded.errors += ffmpeg.err();
  const std::string bytes = read_file(raw);
  // An odd trailing byte is dropped, and the bytes are copied as they stand, so they match s16le
  // samples on a little-endian host.
  decoded.pcm.resize(bytes.size() / 2);
  std::memcpy(decoded.pcm.data(), bytes.data(), decoded.pcm.size() * 2);
  return decoded;
}

double rms(const int16_t* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  // An empty range gives 0 instead of dividing by zero.
  return count ? std::sqrt(sum / count) : 0;
}

double rms_db(const int16_t* samples, size_t count) {
  // The floor of 1e-3 keeps the logarithm finite for silence, at about -150 dB; a full-scale
  // square wave (rms 32768) gives 0 dB.
  return 20 * std::log10(std::max(rms(samples, count), 1e-3) / 32768);
}

double correlation(const int16_t* a, const int16_t* b, size_t count) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < count; ++i) {
    sa += a[i];
    sb += b[i];
    saa += double(a[i]) * a[i];
    sbb += double(b[i]) * b[i];
    sab += double(a[i]) * b[i];
  }
  const double n = static_cast<double>(count);
  // All sums come from one pass. A constant signal makes var 0, and count 0 makes it NaN; both
  // fail the test and give 0.
  const double cov = sab - sa * sb / n;
  const double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
  return var > 0 ? cov / std::sqrt(var) : 0;
}
