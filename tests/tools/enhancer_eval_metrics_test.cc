// The evaluation's measures on signals whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/audio/speech_like_signal.h"
#include "tools/enhancer_eval/estoi.h"
#include "tools/enhancer_eval/si_sdr.h"

namespace {

constexpr size_t kThreeSeconds = 48000;

std::vector<double> speech(size_t samples = kThreeSeconds) {
  const std::vector<int16_t> pcm = speech_like_signal(samples, -20);
  return std::vector<double>(pcm.begin(), pcm.end());
}

std::vector<double> white_noise(size_t samples, uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> noise(samples);
  for (double& v : noise) v = normal(generator);
  return noise;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// signal + noise scaled to `snr_db` of signal-to-noise energy.
std::vector<double> mix(const std::vector<double>& signal, const std::vector<double>& noise,
                        double snr_db) {
  const double gain = std::sqrt(dot(signal, signal) / dot(noise, noise) / std::pow(10, snr_db / 10));
  std::vector<double> mixed(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) mixed[i] = signal[i] + gain * noise[i];
  return mixed;
}

// `noise` made zero-mean and orthogonal to `signal`, so that its SI-SDR
// answer is exact.
std::vector<double> orthogonal_noise(const std::vector<double>& signal, uint32_t seed) {
  std::vector<double> noise = white_noise(signal.size(), seed);
  double mean = 0;
  for (const double v : noise) mean += v / noise.size();
  for (double& v : noise) v -= mean;
  const double along = dot(noise, signal) / dot(signal, signal);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] -= along * signal[i];
  return noise;
}

TEST(SiSdr, ScaledCopyScoresFarAboveAnyNoisyEstimate) {
  const std::vector<double> s = speech();
  std::vector<double> scaled(s.size());
  for (size_t i = 0; i < s.size(); ++i) scaled[i] = -0.3 * s[i] + 5;  // sign, gain and offset
  EXPECT_GT(si_sdr_db(s, scaled), 100);
}

TEST(SiSdr, SignalPlusNoiseScoresItsSnr) {
  const std::vector<double> s = speech();
  for (const double snr : {-10.0, 0.0, 7.5, 30.0}) {
    SCOPED_TRACE(snr);
    // Orthogonal noise: exact. Independent noise: off only by the chance
    // correlation of three seconds of white noise with the signal.
    EXPECT_NEAR(si_sdr_db(s, mix(s, orthogonal_noise(s, 7), snr)), snr, 1e-6);
    EXPECT_NEAR(si_sdr_db(s, mix(s, white_noise(s.size(), 8), snr)), snr, 0.1);
  }
}

TEST(SiSdr, EstimateGainAndReferenceGainDoNotMatter) {
  const std::vector<double> s = speech();
  const std::vector<double> estimate = mix(s, white_noise(s.size(), 3), 5);
  const double at_unit_gain = si_sdr_db(s, estimate);
  for (const double gain : {1e-3, 0.5, 40.0}) {
    std::vector<double> scaled_estimate = estimate, scaled_reference = s;
    for (double& v : scaled_estimate) v *= gain;
    for (double& v : scaled_reference) v *= gain;
    EXPECT_NEAR(si_sdr_db(s, scaled_estimate), at_unit_gain, 1e-9) << gain;
    EXPECT_NEAR(si_sdr_db(scaled_reference, estimate), at_unit_gain, 1e-9) << gain;
  }
}

TEST(Estoi, IdenticalSignalsScoreOne) {
  const std::vector<double> s = speech();
  EXPECT_NEAR(estoi(s, s), 1.0, 1e-6);
  std::vector<double> louder = s;
  for (double& v : louder) v *= 3;
  EXPECT_NEAR(estoi(s, louder), 1.0, 1e-6);  // every envelope is normalised
}

TEST(Estoi, UnrelatedNoiseScoresNearZero) {
  const std::vector<double> s = speech();
  EXPECT_NEAR(estoi(s, white_noise(s.size(), 11)), 0.0, 0.05);
  EXPECT_NEAR(estoi(white_noise(s.size(), 12), white_noise(s.size(), 13)), 0.0, 0.05);
}

TEST(Estoi, RisesWithTheSnr) {
  const std::vector<double> s = speech(), noise = white_noise(s.size(), 5);
  double previous = -1;
  for (const double snr : {-20.0, -10.0, -5.0, 0.0, 5.0, 10.0, 20.0, 40.0}) {
    const double score = estoi(s, mix(s, noise, snr));
    EXPECT_GT(score, previous) << snr << " dB";
    previous = score;
  }
  EXPECT_GT(previous, 0.99);
}

// A masker with silent gaps leaves whole stretches of speech clear, which
// the measure must credit (the reason it was made); at the same SNR it
// scores above a steady masker, and both lie between the extremes.
TEST(Estoi, GappedMaskerLeavesMoreThanASteadyOneAtTheSameSnr) {
  const std::vector<double> s = speech(), steady = white_noise(s.size(), 21);
  std::vector<double> gapped = steady;
  for (size_t i = 0; i < gapped.size(); ++i) {
    if (i / 800 % 2) gapped[i] = 0;  // 50 ms on, 50 ms off
  }
  for (const double snr : {-10.0, -5.0, 0.0}) {
    const double with_steady = estoi(s, mix(s, steady, snr));
    const double with_gaps = estoi(s, mix(s, gapped, snr));
    EXPECT_GT(with_gaps, with_steady + 0.05) << snr << " dB";
    EXPECT_GT(with_steady, 0.05) << snr << " dB";
    EXPECT_LT(with_gaps, 0.95) << snr << " dB";
  }
}

TEST(Estoi, SilentFramesAreLeftOutAndTooLittleSpeechIsNoScore) {
  const std::vector<double> s = speech();
  std::vector<double> padded(s.size() + 32000, 0.0), noisy_padded = padded;
  const std::vector<double> noise = white_noise(padded.size(), 4);
  std::copy(s.begin(), s.end(), padded.begin() + 16000);
  for (size_t i = 0; i < padded.size(); ++i) noisy_padded[i] = padded[i] + 20 * noise[i];
  // The silence around the speech holds only noise in the processed signal,
  // yet it changes nothing: those frames are dropped from both.
  const std::vector<double> noisy(noisy_padded.begin() + 16000, noisy_padded.begin() + 16000 + s.size());
  EXPECT_NEAR(estoi(padded, noisy_padded), estoi(s, noisy), 0.02);
  EXPECT_TRUE(std::isnan(estoi(speech(4000), speech(4000))));
}

}  // namespace
