/*
 * Computes scale-invariant SDR in dB. Both signals lose their mean. The reference is scaled by the
 * least-squares factor that best fits the estimate, and the ratio of that target's energy to the
 * leftover is taken. A silent reference, or an estimate with no part along it, scores −150 dB.
 */
#include "tools/enhancer_eval/si_sdr.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kFloor = 1e-15;

std::vector<double> zero_mean(const std::vector<double>& signal) {
  const double mean =
      signal.empty() ? 0 : std::accumulate(signal.begin(), signal.end(), 0.0) / signal.size();
  std::vector<double> centred(signal.size());
  std::transform(signal.begin(), signal.end(), centred.begin(),
                 [mean](double v) { return v - mean; });
  return centred;
}

}  // namespace

double si_sdr_db(const std::vector<double>& reference, const std::vector<double>& estimate) {
  // The loop runs over the reference's length, so the estimate must be at least that long;
  // score_row passes equal lengths.
  const std::vector<double> s = zero_mean(reference), e = zero_mean(estimate);
  const double reference_energy = std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
  if (reference_energy <= 0) return -10 * std::log10(1 / kFloor);
  // An estimate that is exactly twice the reference gives alpha 2 and no distortion.
  const double alpha = std::inner_product(e.begin(), e.end(), s.begin(), 0.0) / reference_energy;
  double target = 0, distortion = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = alpha * s[i];
    target += t * t;
    distortion += (e[i] - t) * (e[i] - t);
  }
  if (target <= 0) return -10 * std::log10(1 / kFloor);
  // Flooring the distortion at kFloor·target caps a perfect match at 150 dB.
  return 10 * std::log10(target / std::max(distortion, kFloor * target));
}
