/*
 * Scores how intelligible a processed recording stays compared with its clean original. Both
 * signals are brought to 10 kHz and framed under a Hann window. speech_frames picks frame indices
 * from the clean signal alone, and band_envelopes then applies those same indices to both signals,
 * so their rows stay aligned. Each 30-frame window of envelope rows is normalised by
 * normalised_segment, and estoi averages the column correlations. The window and band tables are
 * built once in function-local statics and only read afterwards.
 */
#include "tools/enhancer_eval/estoi.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tools/enhancer_eval/resample.h"

namespace {

// A 256-sample frame is zero-padded to 512 FFT points, and frames overlap by half.
constexpr int kFrame = 256, kHop = 128, kFft = 512;
constexpr double kRate = 10000, kLowestCentre = 150, kSilenceDb = 40;

using Spectrum = std::vector<std::complex<double>>;
using Matrix = std::vector<std::vector<double>>;  // [frame][band]

// In-place radix-2 transform of kFft points.
void fft(Spectrum& x) {
  // Bit-reversal permutation: j carries i's index with its 9 bits reversed, and each pair is
  // swapped once, when i < j.
  for (int i = 1, j = 0; i < kFft; ++i) {
    int bit = kFft >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Butterfly stages of length 2, 4, … 512, where each stage combines two half-length transforms
  // with the twiddle factor e^(-2πik/length).
  for (int length = 2; length <= kFft; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / length);
    for (int start = 0; start < kFft; start += length) {
      std::complex<double> w = 1;
      for (int k = 0; k < length / 2; ++k, w *= step) {
        const std::complex<double> even = x[start + k], odd = w * x[start + k + length / 2];
        x[start + k] = even + odd;
        x[start + k + length / 2] = even - odd;
      }
    }
  }
}

const std::vector<double>& hann() {
  static const std::vector<double> window = [] {
    std::vector<double> w(kFrame);
    // Uses (n + 1) / (kFrame + 1), so neither end of the window is zero: w[0] = 0.5 -
    // 0.5·cos(2π/257).
    for (int n = 0; n < kFrame; ++n) w[n] = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 1) / (kFrame + 1));
    return w;
  }();
  return window;
}

// Frame `index`'s windowed samples.
std::vector<double> frame_at(const std::vector<double>& signal, size_t index) {
  std::vector<double> frame(kFrame);
  // The caller must keep index·128 + 255 inside the signal, as estoi's frame count does.
  for (int n = 0; n < kFrame; ++n) frame[n] = signal[index * kHop + n] * hann()[n];
  return frame;
}

// The frames whose clean energy is within kSilenceDb of the loudest one.
std::vector<size_t> speech_frames(const std::vector<double>& clean, size_t frames) {
  std::vector<double> level(frames);
  for (size_t m = 0; m < frames; ++m) {
    const std::vector<double> f = frame_at(clean, m);
    double energy = 0;
    for (const double v : f) energy += v * v;
    // 1e-300 keeps log10 finite for an all-zero frame, so a silent frame gets a very low level and
    // is dropped instead of yielding -inf.
    level[m] = 10 * std::log10(energy + 1e-300);
  }
  // With no frames, level is empty and max_element may not be dereferenced, hence the guard.
  const double loudest = frames ? *std::max_element(level.begin(), level.end()) : 0;
  std::vector<size_t> kept;
  for (size_t m = 0; m < frames; ++m) {
    if (level[m] > loudest - kSilenceDb) kept.push_back(m);
  }
  return kept;
}

// FFT bins [first, last) of each one-third-octave band.
const std::vector<std::pair<int, int>>& band_bins() {
  static const std::vector<std::pair<int, int>> bins = [] {
    std::vector<std::pair<int, int>> b;
    for (int j = 0; j < kEstoiBands; ++j) {
      const double centre = kLowestCentre * std::pow(2.0, j / 3.0);
      // There are 0.0512 bins per Hz. Band 0, centred on 150 Hz, spans 133.6 to 168.4 Hz, which
      // gives bins [7, 9). The top band, centred near 3810 Hz, ends at bin 219, still below the
      // 257 bins of a real 512-point spectrum.
      const auto bin = [](double hz) { return static_cast<int>(std::lround(hz * kFft / kRate)); };
      b.emplace_back(bin(centre * std::pow(2.0, -1 / 6.0)), bin(centre * std::pow(2.0, 1 / 6.0)));
    }
    return b;
  }();
  return bins;
}

Matrix band_envelopes(const std::vector<double>& signal, const std::vector<size_t>& frames) {
  Matrix envelopes;
  Spectrum spectrum(kFft);
  for (const size_t m : frames) {
    const std::vector<double> f = frame_at(signal, m);
    std::fill(spectrum.begin(), spectrum.end(), 0);
    std::copy(f.begin(), f.end(), spectrum.begin());
    fft(spectrum);
    std::vector<double> bands(kEstoiBands);
    for (int j = 0; j < kEstoiBands; ++j) {
      double energy = 0;
      for (int k = band_bins()[j].first; k < band_bins()[j].second; ++k) energy += std::norm(spectrum[k]);
      // The square root of the band's energy makes the envelope an amplitude rather than a power.
      bands[j] = std::sqrt(energy);
    }
    envelopes.push_back(bands);
  }
  return envelopes;
}

// Makes the `count` values at data[0], data[stride], … zero-mean with unit
// norm (all zero when they are constant).
void normalise(double* data, int count, int stride) {
  double mean = 0, norm = 0;
  for (int i = 0; i < count; ++i) mean += data[i * stride];
  mean /= count;
  for (int i = 0; i < count; ++i) {
    data[i * stride] -= mean;
    norm += data[i * stride] * data[i * stride];
  }
  norm = std::sqrt(norm);
  // The 1e-12 threshold turns a constant row or column into zeros instead of dividing by a
  // near-zero norm.
  for (int i = 0; i < count; ++i) data[i * stride] = norm > 1e-12 ? data[i * stride] / norm : 0;
}

// The segment of frames [start, start + N) as a band-major matrix, rows then
// columns normalised.
std::vector<double> normalised_segment(const Matrix& envelopes, size_t start) {
  std::vector<double> segment(kEstoiBands * kEstoiSegmentFrames);
  for (int n = 0; n < kEstoiSegmentFrames; ++n) {
    // Band-major layout: band j's 30 values are contiguous (stride 1), and frame n's 15 band
    // values are 30 apart.
    for (int j = 0; j < kEstoiBands; ++j) segment[j * kEstoiSegmentFrames + n] = envelopes[start + n][j];
  }
  for (int j = 0; j < kEstoiBands; ++j) normalise(&segment[j * kEstoiSegmentFrames], kEstoiSegmentFrames, 1);
  // Columns are normalised last, so each column ends with unit norm and the inner product of two
  // columns is a correlation in [-1, 1].
  for (int n = 0; n < kEstoiSegmentFrames; ++n) normalise(&segment[n], kEstoiBands, kEstoiSegmentFrames);
  return segment;
}

}  // namespace

double estoi(const std::vector<double>& clean, const std::vector<double>& processed) {
  const std::vector<double> x = resample_16k_to_10k(clean), y = resample_16k_to_10k(processed);
  const size_t length = std::min(x.size(), y.size());
  // For example, 10000 samples give (10000 - 256) / 128 + 1 = 77 frames, and the last one ends at
  // sample 9983.
  const size_t frames = length < kFrame ? 0 : (length - kFrame) / kHop + 1;
  const std::vector<size_t> kept = speech_frames(x, frames);
  if (kept.size() < static_cast<size_t>(kEstoiSegmentFrames)) return NAN;
  const Matrix clean_bands = band_envelopes(x, kept), processed_bands = band_envelopes(y, kept);
  // A segment is 30 consecutive kept frames, which need not be consecutive in time. For example,
  // 77 kept frames give 48 segments.
  const size_t segments = kept.size() - kEstoiSegmentFrames + 1;
  double total = 0;
  for (size_t start = 0; start < segments; ++start) {
    const std::vector<double> a = normalised_segment(clean_bands, start);
    const std::vector<double> b = normalised_segment(processed_bands, start);
    double products = 0;
    // Summing all 450 products adds up the 30 column inner products, and dividing by 30 gives
    // their mean.
    for (size_t i = 0; i < a.size(); ++i) products += a[i] * b[i];
    total += products / kEstoiSegmentFrames;
  }
  return total / segments;
}
