#pragma once
#include <cstdint>

// Two-microphone generalised sidelobe canceller over bins 0 … 255: a fixed
// beam steered by the relative transfer function H, a noise reference that
// blocks the steered signal, and an adaptive canceller W that removes what
// of the noise reference leaks into the beam. Complex values are
// interleaved (real, imaginary) float pairs.
namespace enhancer {

constexpr int kBins = 256;
constexpr int kCancellerBins = 175;

struct Beamformer {
  alignas(64) float h[2 * kBins];
  alignas(64) float w[2 * kBins];
  alignas(64) float phi_a[2 * kBins];
  alignas(64) float phi_b[2 * kBins];
  alignas(64) float phi_m[kBins];
  alignas(64) float ps[kBins];
  alignas(64) float pn[kBins];
  alignas(64) float p1[kBins];
  uint32_t adapt_frames;   // saturates at 11
  uint32_t low_activity;
  float mean_mask;
  float smoothed_mask;
  uint32_t update_enabled;
};

void beamformer_init(Beamformer* bf, const float* h_real, const float* h_imag);

// Beam output y and noise reference u for one frame.
void beamformer_output(const Beamformer& bf, const float* x1, const float* x2,
                       float* y, float* u);

// One adaptation step with a frame's spectra and its speech mask per bin:
// the transfer-function update, then the canceller update.
void beamformer_adapt(Beamformer* bf, const float* x1, const float* x2,
                      const float* speech_mask);

}  // namespace enhancer
