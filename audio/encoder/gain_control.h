#pragma once
#include <cstddef>
#include <cstdint>

// Levels 16 kHz mono speech with the WebRTC legacy gain control in adaptive
// digital mode (target 3 dB below full scale, compression gain 120 dB,
// limiter on), in frames of 10 ms. The instance carries the gain from one
// call to the next until the next start. One thread at a time.
class GainControl {
 public:
  static constexpr size_t kFrameSamples = 160;

  GainControl() = default;
  virtual ~GainControl();
  GainControl(const GainControl&) = delete;
  GainControl& operator=(const GainControl&) = delete;

  // Begins a new recording with a fresh instance. False when the library
  // refuses; process then fails until the next successful start.
  virtual bool start();
  // `samples` a multiple of kFrameSamples; `in` and `out` may be the same.
  // False when a frame fails; `out` is then incomplete.
  virtual bool process(const int16_t* in, int16_t* out, size_t samples);
  void stop();

 private:
  void* agc_ = nullptr;
};
