#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/audio/enhancer_fixture.h"
#include "tests/audio/test_models.h"

namespace {

constexpr int kRate = 16000;
constexpr int kDelay = 512;

// A voiced, speech-like source: a glottal pulse train with a wandering pitch
// through three formant resonators, in syllables of about 200 ms with short
// pauses between words.
std::vector<double> voiced_source(int samples) {
  std::vector<double> out(samples);
  const double formants[3][2] = {{600, 90}, {1400, 120}, {2600, 180}};  // Hz, bandwidth
  double state[3][2] = {};
  double phase = 0;
  for (int n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t) + 15 * std::sin(2 * M_PI * 3.1 * t);
    phase += pitch / kRate;
    double x = 0;
    if (phase >= 1) {
      phase -= 1;
      x = 1;
    }
    double y = 0;
    for (int f = 0; f < 3; ++f) {
      const double r = std::exp(-M_PI * formants[f][1] / kRate);
      const double c = 2 * r * std::cos(2 * M_PI * formants[f][0] / kRate);
      const double v = x + c * state[f][0] - r * r * state[f][1];
      state[f][1] = state[f][0];
      state[f][0] = v;
      y += v / (f + 1);
    }
    const double syllable = std::pow(std::sin(M_PI * std::fmod(t, 0.25) / 0.25), 2);
    const double word = std::fmod(t, 1.5) < 1.2 ? 1 : 0;
    out[n] = y * syllable * word;
  }
  double peak = 0;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  for (double& v : out) v *= 6000 / peak;
  return out;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

struct Measures {
  double correlation;      // output with the source
  double mic_correlation;  // microphone 1 with the source
  double source_gain;      // least-squares fit of the output to the source
  double noise_reduction;  // dB: microphone 1's noise over the output's residual
};

// Runs 8 s of the source, heard alike by both microphones plus independent
// noise of the given level in each, through an enhancer with the neutral
// model, and measures the output from 1 s on (after adaptation).
Measures enhance(double noise_level) {
  const int samples = 256 * 500;
  const std::vector<double> source = voiced_source(samples);
  std::mt19937 rng(17);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> mic1(samples), mic2(samples);
  std::vector<double> noise1(samples);
  for (int n = 0; n < samples; ++n) {
    noise1[n] = noise_level * gauss(rng);
    mic1[n] = static_cast<float>(source[n] + noise1[n]);
    mic2[n] = static_cast<float>(source[n] + noise_level * gauss(rng));
  }
  TestEnhancer enhancer(&neutral_enhancer_model());
  const std::vector<int16_t> out = enhancer.run(mic1, mic2);

  std::vector<double> s, y, m, n1;
  for (int i = kRate; i + kDelay < samples; ++i) {
    s.push_back(source[i]);
    y.push_back(out[i + kDelay]);
    m.push_back(mic1[i]);
    n1.push_back(noise1[i]);
  }
  Measures r;
  r.correlation = dot(y, s) / std::sqrt(dot(y, y) * dot(s, s));
  r.mic_correlation = dot(m, s) / std::sqrt(dot(m, m) * dot(s, s));
  r.source_gain = dot(y, s) / dot(s, s);
  std::vector<double> residual(y.size());
  for (size_t i = 0; i < y.size(); ++i) residual[i] = y[i] - r.source_gain * s[i];
  r.noise_reduction = 10 * std::log10(dot(n1, n1) / dot(residual, residual));
  return r;
}

// The recording pipeline's noise-suppression path with the neutral model
// must leave clean speech as it is, and with noise keep the speech and lower
// the noise that the two microphones do not share. (The neutral model gives
// about 1 dB here: its speech mask of 1 lets the transfer function track the
// microphones' cross-spectrum, which averages the microphones fully only
// where speech dominates.)
TEST(EnhancerSpeech, NeutralModelKeepsCleanSpeechIntact) {
  const Measures clean = enhance(0.0);
  EXPECT_GT(clean.correlation, 0.999);
  EXPECT_NEAR(clean.source_gain, 1.0, 0.01);
}

TEST(EnhancerSpeech, NeutralModelKeepsSpeechAndLowersUncorrelatedNoise) {
  struct Case {
    double noise_level;     // the source peaks at 6000
    double min_correlation;
  } cases[] = {{300, 0.97}, {600, 0.9}, {1200, 0.72}};
  for (const Case& c : cases) {
    const Measures r = enhance(c.noise_level);
    SCOPED_TRACE(testing::Message()
                 << "noise " << c.noise_level << ": correlation " << r.correlation
                 << " (one microphone " << r.mic_correlation << "), source gain "
                 << r.source_gain << ", noise reduction " << r.noise_reduction << " dB");
    EXPECT_GT(r.correlation, c.min_correlation);
    EXPECT_GT(r.correlation, r.mic_correlation);
    EXPECT_NEAR(r.source_gain, 1.0, 0.1);
    EXPECT_GT(r.noise_reduction, 0.8);
  }
}

}  // namespace
