/*
 * Provides the simulated pen's microphone audio. The factories build a full-scale interleaved
 * stereo buffer from two test tones or from a WAV file, duplicating a mono file into both
 * channels. next reads frames from that buffer round and round, reducing each sample and adding
 * the offset the microphones show. read_wav only locates the format and data chunks, and from_wav
 * decides what formats are accepted.
 */
#include "tools/pensim/audio_source.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

constexpr int kRate = pen_protocol::kAudioSampleRate;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct WavFormat {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
};

bool read_wav(const std::vector<uint8_t>& file, WavFormat* format, std::vector<int16_t>* samples,
              std::string* error) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF/WAVE file";
    return false;
  }
  bool have_format = false;
  for (size_t pos = 12; pos + 8 <= file.size();) {
    const uint32_t size = le32(&file[pos + 4]);
    const size_t body = pos + 8;
    if (size > file.size() - body) break;
    // A format chunk shorter than 16 bytes is passed over like any other chunk.
    if (std::memcmp(&file[pos], "fmt ", 4) == 0 && size >= 16) {
      format->format = le16(&file[body]);
      format->channels = le16(&file[body + 2]);
      format->rate = le32(&file[body + 4]);
      format->bits = le16(&file[body + 14]);
      have_format = true;
    } else if (std::memcmp(&file[pos], "data", 4) == 0 && have_format) {
      // A trailing odd byte is not read.
      for (size_t i = 0; i + 1 < size; i += 2) {
        samples->push_back(static_cast<int16_t>(le16(&file[body + i])));
      }
      return true;
    }
    pos = body + size + (size & 1);
  }
  *error = have_format ? "no data chunk" : "no fmt chunk";
  return false;
}

}  // namespace

std::unique_ptr<AudioSource> AudioSource::test_signal() {
  // 440 and 1000 cycles fit exactly in 16000 samples, so the loop point is seamless.
  std::vector<int16_t> stereo(kRate * 2);  // one second: both tones are whole cycles
  for (int i = 0; i < kRate; ++i) {
    stereo[i * 2] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / kRate));
    stereo[i * 2 + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / kRate));
  }
  return std::unique_ptr<AudioSource>(new AudioSource(std::move(stereo)));
}

std::unique_ptr<AudioSource> AudioSource::from_wav(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return nullptr;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  WavFormat format;
  std::vector<int16_t> samples;
  if (!read_wav(file, &format, &samples, error)) return nullptr;
  if (format.format != 1 || format.bits != 16 || format.rate != kRate ||
      (format.channels != 1 && format.channels != 2)) {
    *error = "need 16-bit PCM at 16000 Hz, mono or stereo";
    return nullptr;
  }
  // At least one frame is needed; with none, next would take a modulo by zero.
  if (samples.size() < format.channels) {
    *error = "no samples";
    return nullptr;
  }
  if (format.channels == 2) {
    // Drops a trailing odd sample so the buffer holds only whole frames.
    samples.resize(samples.size() & ~size_t{1});
    return std::unique_ptr<AudioSource>(new AudioSource(std::move(samples)));
  }
  std::vector<int16_t> stereo;
  for (int16_t s : samples) stereo.insert(stereo.end(), {s, s});
  return std::unique_ptr<AudioSource>(new AudioSource(std::move(stereo)));
}

void AudioSource::next(int16_t* interleaved, size_t frames) {
  const size_t total = stereo_.size() / 2;
  for (size_t i = 0; i < frames; ++i, position_ = (position_ + 1) % total) {
    for (int ch = 0; ch < 2; ++ch) {
      interleaved[i * 2 + ch] =
          static_cast<int16_t>(stereo_[position_ * 2 + ch] / kAttenuation + kDcOffset);
    }
  }
}

}  // namespace pensim
