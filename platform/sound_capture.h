#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// The capture format of a microphone: blocks of a tenth of a second, four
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

// One open capture stream, read without blocking longer than asked. One
// thread at a time. Closed (what is still captured dropped) when destroyed.
class SoundCapture {
 public:
  virtual ~SoundCapture() = default;
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;

  // Waits up to `timeout` for audio and reads up to `capacity` bytes of
  // whole frames into `out`. Returns the bytes read, 0 when none came (an
  // overrun is mended and counts as none), -1 on an error that does not
  // mend; error() then says what it was.
  virtual int read(uint8_t* out, int capacity, std::chrono::milliseconds timeout) = 0;
  virtual std::string error() const = 0;

 protected:
  SoundCapture() = default;
};

}  // namespace platform
