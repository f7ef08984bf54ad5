#include "tools/enhancer_eval/resample.h"

#include <cmath>

namespace {

constexpr int kUp = 5, kDown = 8;  // 10 kHz = 16 kHz · 5 / 8
constexpr int kHalfTaps = 64;      // input samples each side of an instant
constexpr double kCutoff = 4600.0 / 16000;  // cycles per input sample
constexpr double kBeta = 8.0;               // Kaiser shape: about 80 dB of stop-band

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The low-pass's impulse response `offset` input samples from its centre.
double tap(double offset) {
  const double ratio = offset / (kHalfTaps + 1);
  if (std::fabs(ratio) >= 1) return 0;
  const double window = bessel_i0(kBeta * std::sqrt(1 - ratio * ratio)) / bessel_i0(kBeta);
  const double x = 2 * M_PI * kCutoff * offset;
  const double sinc = offset == 0 ? 1 : std::sin(x) / x;
  return 2 * kCutoff * sinc * window;
}

}  // namespace

std::vector<double> resample_16k_to_10k(const std::vector<double>& input) {
  // The output instants fall on kUp phases of the input grid; one filter each.
  std::vector<std::vector<double>> phases(kUp, std::vector<double>(2 * kHalfTaps + 1));
  for (int p = 0; p < kUp; ++p) {
    const double fraction = static_cast<double>(p * kDown % kUp) / kUp;
    for (int k = -kHalfTaps; k <= kHalfTaps; ++k) phases[p][k + kHalfTaps] = tap(k - fraction);
  }
  const long in_size = static_cast<long>(input.size());
  std::vector<double> output(input.size() * kUp / kDown);
  for (size_t n = 0; n < output.size(); ++n) {
    const long centre = static_cast<long>(n * kDown / kUp);
    const std::vector<double>& filter = phases[n % kUp];
    double sum = 0;
    for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
      const long at = centre + k;
      if (at >= 0 && at < in_size) sum += filter[k + kHalfTaps] * input[at];
    }
    output[n] = sum;
  }
  return output;
}
