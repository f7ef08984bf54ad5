/*
 * Scores one recording. All four methods run on the noisy input: unprocessed mic 1, the trained
 * and neutral enhancers, and SpeexDSP. Every output and the clean mic 1 are cut to the shortest
 * length among them. Each method then gets SI-SDR, ESTOI and level change against that reference.
 * A failed method returns an empty output, which shrinks the span below the minimum and fails the
 * row.
 */
#include "tools/enhancer_eval/row_scores.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/enhancer_eval/estoi.h"
#include "tools/enhancer_eval/eval_methods.h"
#include "tools/enhancer_eval/si_sdr.h"

// Same order as EvalMethod.
const char* const kMethodNames[kMethodCount] = {"noisy", "trained", "neutral", "speex"};

namespace {

// Half a second: the shortest span the intelligibility measure can score
// with a little speech in it.
constexpr size_t kShortestSpan = 8000;

std::vector<double> first_samples(const std::vector<int16_t>& signal, size_t count) {
  // `count` must not exceed the signal's size; score_row passes `span`, which is at most every
  // length.
  return std::vector<double>(signal.begin(), signal.begin() + count);
}

double energy(const std::vector<double>& signal) {
  double sum = 0;
  for (const double v : signal) sum += v * v;
  return sum;
}

}  // namespace

bool score_row(const StereoPcm& noisy, const StereoPcm& clean, const EvalModels& models,
               RowScores* scores, std::string* error) {
  const std::vector<int16_t> outputs[kMethodCount] = {
      noisy.mic1, enhance(*models.trained, noisy), enhance(*models.neutral, noisy),
      speex_denoise(noisy.mic1)};
  size_t span = clean.mic1.size();
  for (const std::vector<int16_t>& output : outputs) span = std::min(span, output.size());
  if (span < kShortestSpan) {
    *error = "fewer than " + std::to_string(kShortestSpan) +
             " samples to compare (a short file, or a method that failed)";
    return false;
  }
  const std::vector<double> reference = first_samples(clean.mic1, span);
  const double input_energy = energy(first_samples(noisy.mic1, span));
  for (int m = 0; m < kMethodCount; ++m) {
    const std::vector<double> estimate = first_samples(outputs[m], span);
    scores->si_sdr_db[m] = si_sdr_db(reference, estimate);
    scores->estoi[m] = estoi(reference, estimate);
    // The +1 keeps the ratio finite for silence; the noisy method's estimate is its own input, so
    // its change is 0 dB, and an output with a tenth of the input's energy gives about 10 dB.
    scores->level_change_db[m] = 10 * std::log10((input_energy + 1) / (energy(estimate) + 1));
  }
  scores->compared_samples = span;
  return true;
}
