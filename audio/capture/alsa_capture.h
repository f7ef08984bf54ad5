#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct _snd_pcm;

// The capture format of the microphone: blocks of a tenth of a second, four
// of them in the device's buffer.
struct SoundFormat {
  static constexpr int kBlockCount = 4;

  SoundFormat(int rate, int bits, int channels)
      : rate(rate),
        bits(bits),
        channels(channels),
        bytes_per_second(bits / 8 * rate * channels),
        block_bytes(bytes_per_second / 10) {}

  int rate;
  int bits;
  int channels;
  int bytes_per_second;
  int block_bytes;
};

// One open ALSA capture stream, read without blocking longer than asked.
// One thread at a time.
class AlsaCapture {
 public:
  // Opens the PCM `device` (an ALSA name such as "default") for `format`;
  // null, with a log line, when the device or the format is refused.
  static std::unique_ptr<AlsaCapture> open(const std::string& device, const SoundFormat& format);
  // Drops what is still captured and closes the device.
  ~AlsaCapture();
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  // Waits up to `timeout` for audio and reads up to `capacity` bytes of
  // whole frames into `out`. Returns the bytes read, 0 when none came
  // (an overrun is mended and counts as none), -1 on an error that does
  // not mend.
  int read(uint8_t* out, int capacity, std::chrono::milliseconds timeout);

 private:
  AlsaCapture(_snd_pcm* pcm, int frame_bytes) : pcm_(pcm), frame_bytes_(frame_bytes) {}
  // 0 when `error` was mended, -1 when not.
  int recover(int error);

  _snd_pcm* const pcm_;
  const int frame_bytes_;
};
