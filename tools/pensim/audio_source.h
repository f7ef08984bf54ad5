#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pensim {

// What the pen's two microphones hear, as 16 kHz stereo, looped forever.
// Samples come out as the microphones deliver them: one eighth of the
// amplitude on a DC offset of 850, which the service's conditioning undoes.
class AudioSource {
 public:
  static constexpr int kDcOffset = 850;
  static constexpr int kAttenuation = 8;

  // A 440 Hz tone on the left and a 1000 Hz tone on the right.
  static std::unique_ptr<AudioSource> test_signal();
  // A 16-bit PCM WAV at 16000 Hz, mono (both channels alike) or stereo.
  // Null with a reason in `error` for anything else.
  static std::unique_ptr<AudioSource> from_wav(const std::string& path, std::string* error);

  // The next `frames` stereo frames, interleaved, left first.
  void next(int16_t* interleaved, size_t frames);

 private:
  explicit AudioSource(std::vector<int16_t> stereo) : stereo_(std::move(stereo)) {}
  std::vector<int16_t> stereo_;  // full-scale source, interleaved
  size_t position_ = 0;          // in frames
};

}  // namespace pensim
