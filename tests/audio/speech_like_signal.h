#pragma once
// A voice-like test signal at 16 kHz: syllables of 180 ms with 70 ms pauses,
// a gliding pitch around 110 Hz and harmonics shaped by four vowels'
// formants in turn. Unlike a steady tone, the gain control's voice
// detector takes it for speech. Deterministic, scaled to `rms_dbfs`.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<int16_t> speech_like_signal(size_t samples, double rms_dbfs) {
  constexpr double kRate = 16000, kSyllable = 0.25, kVoiced = 0.18;
  constexpr double kFormant1[] = {700, 300, 500, 400}, kFormant2[] = {1200, 2300, 1800, 900};
  std::vector<double> wave(samples);
  double phase = 0, energy = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double t = i / kRate, in_syllable = std::fmod(t, kSyllable);
    const int vowel = static_cast<int>(t / kSyllable) % 4;
    const double pitch = 110 + 30 * std::sin(2 * M_PI * 0.7 * t) + 15 * std::sin(2 * M_PI * 3.1 * t);
    phase += 2 * M_PI * pitch / kRate;
    double v = 0;
    for (int h = 1; h * pitch < 7000; ++h) {
      const double f = h * pitch;
      const double d1 = (f - kFormant1[vowel]) / 120, d2 = (f - kFormant2[vowel]) / 200;
      v += (1 / (1 + d1 * d1) + 0.5 / (1 + d2 * d2) + 0.02) * std::sin(h * phase);
    }
    wave[i] = in_syllable < kVoiced ? v * std::sin(M_PI * in_syllable / kVoiced) : 0;
    energy += wave[i] * wave[i];
  }
  const double scale =
      32768 * std::pow(10, rms_dbfs / 20) / std::sqrt(std::max(energy / samples, 1e-12));
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    pcm[i] = static_cast<int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, wave[i] * scale))));
  }
  return pcm;
}
