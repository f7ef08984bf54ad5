/*
 * Adapts and applies a two-microphone beamformer, one frame of spectra per call. beamformer_output
 * forms, in each bin, the fixed beam from H and the noise reference, then removes W's leak
 * estimate. beamformer_adapt first updates H from averages of the cross-spectrum and of
 * mask-weighted power. On the way it records the frame's mask means, |X1|² and whether adaptation
 * was allowed, and the W update then reads those. All state lives in the Beamformer that
 * beamformer_init zeroes.
 */
#include "audio/enhancer/enhancer_beamformer.h"

#include <cmath>
#include <cstring>

#include "audio/enhancer/enhancer_simd.h"

namespace enhancer {
namespace {

// Weight of the old value in phi_a and phi_m; each new frame adds 1/13.
constexpr float kSmooth = 0.9230769f;  // 12/13

struct Complex {
  float re, im;
};

Complex at(const float* v, int k) { return {v[2 * k], v[2 * k + 1]}; }
void put(float* v, int k, Complex c) {
  v[2 * k] = c.re;
  v[2 * k + 1] = c.im;
}
Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// conj(a) · b
Complex conj_mul(Complex a, Complex b) {
  return {a.re * b.re + a.im * b.im, a.re * b.im - a.im * b.re};
}
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
float norm(Complex a) { return a.re * a.re + a.im * a.im; }
Complex scale(Complex a, float s) { return {a.re * s, a.im * s}; }
// yes ? a : b, part by part, which the compiler turns into vector blends.
Complex pick(bool yes, Complex a, Complex b) {
  return {yes ? a.re : b.re, yes ? a.im : b.im};
}

// F = (X1 + conj(H)·X2) / (1 + |H|²)
Complex fixed_beam(Complex h, Complex x1, Complex x2) {
  const Complex hx2 = conj_mul(h, x2);
  const float d = 1.0f + norm(h);
  return {(x1.re + hx2.re) / d, (x1.im + hx2.im) / d};
}

// U = X2 − H·X1
Complex noise_reference(Complex h, Complex x1, Complex x2) {
  return sub(x2, mul(h, x1));
}

ZELPRA_VECTOR_BODY
void update_transfer_function_body(Beamformer* bf, const float* x1,
                                   const float* x2, const float* mask) {
  // Saturating frame count: the first call sees 1 and seeds the averages, and H adapts only from
  // the tenth call on.
  if (bf->adapt_frames < 11) ++bf->adapt_frames;
  const bool first = bf->adapt_frames == 1;
  float total = 0.0f;
  for (int k = 0; k < kBins; ++k) total += mask[k];
  const float m = total / kBins;
  bf->mean_mask = m;
  bf->smoothed_mask = 0.85f * bf->smoothed_mask + 0.15f * m;

  for (int k = 0; k < kBins; ++k) bf->p1[k] = norm(at(x1, k));
  if (first) {
    for (int k = 0; k < kBins; ++k) {
      const Complex c = conj_mul(at(x1, k), at(x2, k));
      put(bf->phi_a, k, c);
      put(bf->phi_b, k, c);
      bf->ps[k] = bf->pn[k] = bf->p1[k];
      bf->phi_m[k] = 0.0f;
    }
  }

  // Counts consecutive frames with mean mask below 0.2. From the sixth such frame on it is held at
  // 5, so each further such frame disables adaptation until one at 0.2 or above resets it.
  bf->low_activity = m < 0.2f ? bf->low_activity + 1 : 0;
  bool allowed = true;
  if (bf->low_activity >= 6) {
    bf->low_activity = 5;
    allowed = false;
  }
  if (bf->adapt_frames < 10) allowed = false;

  for (int k = 0; k < kBins; ++k) {
    const Complex c = conj_mul(at(x1, k), at(x2, k));
    const Complex a = at(bf->phi_a, k), b = at(bf->phi_b, k);
    put(bf->phi_a, k, {kSmooth * a.re + (1.0f - kSmooth) * c.re,
                       kSmooth * a.im + (1.0f - kSmooth) * c.im});
    bf->phi_m[k] = kSmooth * bf->phi_m[k] +
                   (1.0f - kSmooth) * mask[k] * mask[k] * bf->p1[k];
    // lambda is 0.9 at mask 0 and 1.0 at mask 1, so phi_b follows noise-dominated frames while
    // phi_a averages every frame alike.
    const float lambda = 0.1f * mask[k] + 0.9f;
    put(bf->phi_b, k, {lambda * b.re + (1.0f - lambda) * 1.46f * c.re,
                       lambda * b.im + (1.0f - lambda) * 1.46f * c.im});
  }

  if (allowed) {
    // Every bin's step is computed and kept only where it applies, so the
    // loop has no branch to mispredict on a mask that changes bin to bin.
    const bool active = std::fmin(m, bf->smoothed_mask) > 0.3f;
    for (int k = 0; k < kBins; ++k) {
      bf->ps[k] = 0.95f * bf->ps[k] + 0.05f * bf->p1[k];
      // mu = 0.05·phi_m/(ps² + 1); phi_m = 2 and ps = 1 give 0.05.
      const float mu = 0.05f / (bf->ps[k] * bf->ps[k] + 1.0f) * bf->phi_m[k];
      const Complex h = at(bf->h, k);
      const Complex drive = sub(sub(at(bf->phi_a, k), at(bf->phi_b, k)),
                                {h.re * bf->phi_m[k], h.im * bf->phi_m[k]});
      const Complex next = {h.re + mu * drive.re, h.im + mu * drive.im};
      const float size = norm(next);
      const float shrink = 3.0f / (std::sqrt(size) + 1e-15f);
      // A step past |H|² = 9 is replaced by the old H times 3/|next|, for example 0.75·H when
      // |next| = 4.
      const Complex bounded = pick(size <= 9.0f, next, scale(h, shrink));
      // Only bins with mask ≥ 0.4 change, and only when both the mean and the smoothed mask exceed
      // 0.3.
      put(bf->h, k, pick((mask[k] >= 0.4f) & active, bounded, h));
    }
  }
  bf->update_enabled = allowed;
}
ZELPRA_AVX2_COPIES(update_transfer_function,
                   (Beamformer* bf, const float* x1, const float* x2,
                    const float* mask),
                   (bf, x1, x2, mask))

ZELPRA_VECTOR_BODY
void update_canceller_body(Beamformer* bf, const float* x1, const float* x2,
                           const float* mask) {
  const float m = bf->mean_mask, mbar = bf->smoothed_mask;
  // Mask weight a is 1 in clear speech and 0.01 when both means are below 0.1; otherwise it is the
  // larger mean (0.25 for means 0.25 and 0.2). The two overrides cannot both apply.
  float a = std::fmax(m, mbar);
  if (m > 0.4f || mbar > 0.3f) a = 1.0f;
  if (m < 0.1f && mbar < 0.1f) a = 0.01f;

  for (int k = 0; k < kBins; ++k) {
    bf->pn[k] = 0.95f * bf->pn[k] + 0.05f * (norm(at(x2, k)) + bf->p1[k]) / 2.0f;
  }
  // As above, every bin's step is computed and kept where the mask allows.
  const bool enabled = bf->update_enabled;
  // W above kCancellerBins keeps the zero from beamformer_init, so the output there is the fixed
  // beam alone.
  for (int k = 0; k < kCancellerBins; ++k) {
    const Complex h = at(bf->h, k), w = at(bf->w, k);
    const Complex c1 = at(x1, k), c2 = at(x2, k);
    const Complex f = fixed_beam(h, c1, c2);
    const Complex u = noise_reference(h, c1, c2);
    const Complex leak = conj_mul(w, u);
    // With adaptation enabled, the beam is divided by 1 + a·mask before the error is formed; a = 1
    // and mask 1 halve it.
    const float d = a * mask[k] + 1.0f;
    const Complex e = sub(pick(enabled, {f.re / d, f.im / d}, f), leak);
    const float slow = enabled ? 0.1f : 0.01f;
    const float mu0 = 0.002f / (bf->pn[k] + 1e-15f);
    // Bins below 16 step a tenth as far while adaptation is enabled, and a hundredth as far
    // otherwise.
    const float mu = k < 16 ? mu0 * slow : mu0;
    const Complex step = conj_mul(e, u);  // U·conj(e)
    const Complex next = {w.re + mu * step.re, w.im + mu * step.im};
    const float size = norm(next);
    const float shrink = 20.0f / (std::sqrt(size) + 1e-15f);
    const Complex bounded = pick(size <= 400.0f, next, scale(w, shrink));
    // W moves only where mask·a < 0.01. With a = 1 that needs a mask below 0.01; with a = 0.01,
    // any mask below 1 qualifies.
    put(bf->w, k, pick(mask[k] * a < 0.01f, bounded, w));
  }
}
ZELPRA_AVX2_COPIES(update_canceller,
                   (Beamformer* bf, const float* x1, const float* x2,
                    const float* mask),
                   (bf, x1, x2, mask))

}  // namespace

// Zeroes every field, counters and averages included, before loading H.
void beamformer_init(Beamformer* bf, const float* h_real, const float* h_imag) {
  std::memset(bf, 0, sizeof *bf);
  for (int k = 0; k < kBins; ++k) put(bf->h, k, {h_real[k], h_imag[k]});
}

ZELPRA_VECTOR_BODY
void beamformer_output_body(const Beamformer& bf, const float* x1,
                            const float* x2, float* y, float* u) {
  for (int k = 0; k < kBins; ++k) {
    const Complex h = at(bf.h, k), c1 = at(x1, k), c2 = at(x2, k);
    const Complex f = fixed_beam(h, c1, c2);
    const Complex n = noise_reference(h, c1, c2);
    put(u, k, n);
    put(y, k, sub(f, conj_mul(at(bf.w, k), n)));
  }
}
ZELPRA_AVX2_COPIES(beamformer_output,
                   (const Beamformer& bf, const float* x1, const float* x2,
                    float* y, float* u),
                   (bf, x1, x2, y, u))

void beamformer_adapt(Beamformer* bf, const float* x1, const float* x2,
                      const float* speech_mask) {
  // Order matters: this call sets the mask means, p1, update_enabled and H that update_canceller
  // reads for the same frame.
  update_transfer_function(bf, x1, x2, speech_mask);
  update_canceller(bf, x1, x2, speech_mask);
}

}  // namespace enhancer
