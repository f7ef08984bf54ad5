/*
 * A slow double-precision model of a two-microphone enhancer that turns interleaved sample frames
 * into output samples. Each call to process shifts 256 new samples per channel into 512-sample
 * windows, takes a direct DFT, forms a beam output and noise reference, and builds 512 normalised
 * features. Every second frame the two frames' features run through a quantised network whose
 * memory blocks keep history between runs. The network's masks then drive two adaptation steps of
 * the transfer function H and canceller W, and set the gains before overlap-add synthesis. Calls
 * must come in frame order, since the beamformer statistics, network history, held spectrum and
 * synthesis tail all carry over.
 */
#include "tests/audio/enhancer_reference.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Added inside each log and to the phase denominator so that all-zero spectra give finite
// features.
constexpr double kEps = 2.2204e-16;

// e^(−2πi·j/512) for j = 0 … 511; a DFT term k·n reads entry (k·n) mod 512.
const std::vector<std::complex<double>>& twiddles() {
  // Built once on first use and shared by every instance afterwards.
  static const std::vector<std::complex<double>> table = [] {
    std::vector<std::complex<double>> t(512);
    for (int j = 0; j < 512; ++j) t[j] = std::polar(1.0, -2 * kPi * j / 512);
    return t;
  }();
  return table;
}

// Clamps to the range of 8-bit codes: 7.9375·15.875 rounds to 126 and −8·15.875 to −127.
double clamp8(double x) { return std::min(7.9375, std::max(-8.0, x)); }
double relu(double x) { return x > 0 ? x : 0; }

// Turns activations into integer codes by clamping, scaling by 15.875 and rounding half away from
// zero, so 4.0 gives 63.5 and then 64.
std::vector<int> q(const std::vector<double>& x) {
  std::vector<int> codes(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = clamp8(x[i]) * 15.875;
    codes[i] = static_cast<int>(t < 0 ? -std::floor(-t + 0.5) : std::floor(t + 0.5));
  }
  return codes;
}

// Grouped layer on activation codes, weight of (g, o, i) at
// g·(I/G)·(O/G) + o·(I/G) + i.
std::vector<double> layer(const std::vector<int>& a, const int8_t* w, int in,
                          int out, int groups, double divisor,
                          const float* bias) {
  std::vector<double> r(out);
  // Groups split inputs and outputs evenly; for 1024→256 in 8 groups, output g·32+o sums inputs
  // g·128 … g·128+127.
  const int gi = in / groups, go = out / groups;
  for (int g = 0; g < groups; ++g) {
    for (int o = 0; o < go; ++o) {
      long sum = 0;
      for (int i = 0; i < gi; ++i) {
        sum += long{a[g * gi + i]} * w[g * gi * go + o * gi + i];
      }
      // Dividing by 15.875 undoes the code scale, and divisor takes out the layer's weight scale.
      r[g * go + o] = sum / (15.875 * divisor) + (bias ? bias[g * go + o] : 0.0);
    }
  }
  return r;
}

// Takes the vector by value and returns the changed copy, so the caller's vector is left as it
// was.
std::vector<double> map(std::vector<double> v, double (*f)(double)) {
  for (double& x : v) x = f(x);
  return v;
}

}  // namespace

ReferenceEnhancer::ReferenceEnhancer(const EnhancerModel& m) : model_(m) {
  buffer_[0].assign(512, 0);
  buffer_[1].assign(512, 0);
  tail_.assign(256, 0);
  window_.assign(m.floats(kWindow), m.floats(kWindow) + 512);
  for (int k = 0; k < 256; ++k) {
    // Each bin k feeds bands lo_[k] and lo_[k]+1, so every shifted index must lie in 0 … 126.
    lo_.push_back(m.int32s(kBandIndex)[k] - 1);
    frac_.push_back(m.floats(kBandFraction)[k]);
    h_.push_back(C(m.floats(kTransferReal)[k], m.floats(kTransferImag)[k]));
  }
  w_.assign(256, 0);
  phi_a_.assign(256, 0);
  phi_b_.assign(256, 0);
  phi_m_.assign(256, 0);
  ps_.assign(256, 0);
  pn_.assign(256, 0);
  p1_.assign(256, 0);
  held_output_.assign(256, 0);
}

std::vector<double> ReferenceEnhancer::features(const std::vector<C>& x1,
                                                const std::vector<C>& x2,
                                                const std::vector<C>& y,
                                                const std::vector<C>& u) const {
  auto bands = [&](auto value) {
    std::vector<double> b(128, 0.0);
    for (int k = 0; k < 256; ++k) {
      // Splits each bin between two neighbouring bands, weighting them 1−frac and frac.
      b[lo_[k]] += (1 - frac_[k]) * value(k);
      b[lo_[k] + 1] += frac_[k] * value(k);
    }
    return b;
  };
  const auto r1 = bands([&](int k) { return x1[k].real(); });
  const auto i1 = bands([&](int k) { return x1[k].imag(); });
  const auto r2 = bands([&](int k) { return x2[k].real(); });
  const auto i2 = bands([&](int k) { return x2[k].imag(); });
  const auto e1 = bands([&](int k) { return std::norm(x1[k]); });
  const auto ey = bands([&](int k) { return std::norm(y[k]); });
  const auto eu = bands([&](int k) { return std::norm(u[k]); });
  std::vector<double> f(512);
  for (int b = 0; b < 128; ++b) {
    f[b] = std::log(e1[b] + kEps);
    // The angle of the banded x1 times the conjugate of the banded x2, the phase difference
    // between the microphones per band.
    f[128 + b] = std::atan2(i1[b] * r2[b] - r1[b] * i2[b],
                            r1[b] * r2[b] + i1[b] * i2[b] + kEps);
    f[256 + b] = std::log(ey[b] + kEps);
    f[384 + b] = std::log(eu[b] + kEps);
  }
  for (int i = 0; i < 512; ++i) {
    // Normalises each feature with the model's mean and scale.
    f[i] = (f[i] - model_.floats(kFeatureMean)[i]) * model_.floats(kFeatureScale)[i];
  }
  return f;
}

void ReferenceEnhancer::network(const std::vector<double>& features,
                                std::vector<double>* m1,
                                std::vector<double>* m2) {
  const EnhancerModel& m = model_;
  // Input layer: float features × 16-bit weights, per frame.
  std::vector<double> in(1024);
  // features holds two frames of 512; each frame's eight groups of 64 map to 64 outputs, giving
  // 1024 values.
  for (int frame = 0; frame < 2; ++frame) {
    for (int g = 0; g < 8; ++g) {
      for (int o = 0; o < 64; ++o) {
        double sum = 0;
        for (int i = 0; i < 64; ++i) {
          sum += features[frame * 512 + g * 64 + i] *
                 m.int16s(kInputWeights)[g * 64 * 64 + o * 64 + i];
        }
        in[frame * 512 + g * 64 + o] =
            sum / 8581.9267578125 + m.floats(kInputBias)[g * 64 + o];
      }
    }
  }
  auto clamp_relu = [](double x) { return relu(clamp8(x)); };
  // Appends the ReLU of p, keeps the newest 21 entries and applies tap rows so the newest always
  // meets row 20; with 3 entries, rows 18, 19 and 20 are used.
  auto memory = [&](int block, const std::vector<double>& p) {
    auto& ring = history_[block];
    ring.push_back(map(p, relu));
    if (ring.size() > 21) ring.erase(ring.begin());
    const size_t n = ring.size();
    const float* taps = m.floats(ModelTableId(kBlock1Taps + block));
    std::vector<double> out(256, 0.0);
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 256; ++c) out[c] += taps[(21 - n + i) * 256 + c] * ring[i][c];
    }
    return out;
  };
  auto normalise = [&](int block, const std::vector<double>& o) {
    const float* t = m.floats(kBlockNormalisation) + block * 1024;
    std::vector<double> r(256);
    for (int c = 0; c < 256; ++c) {
      // Each block's table holds four rows of 256: scale, offset, mean and variance, applied as
      // (o−mean)/√variance·scale+offset.
      r[c] = (o[c] - t[512 + c]) / std::sqrt(double{t[768 + c]}) * t[c] + t[256 + c];
    }
    return r;
  };

  std::vector<int> a = q(map(in, clamp_relu));
  a = q(layer(a, m.int8s(kBlock1First), 1024, 256, 8, 90.36078, nullptr));
  const std::vector<double> p1 =
      layer(a, m.int8s(kBlock1Projection), 256, 256, 1, 83.38245, nullptr);
  const std::vector<double> mem1 = memory(0, p1);
  std::vector<double> o(256);
  // The memory output is added to the projection as a residual before normalising.
  for (int c = 0; c < 256; ++c) o[c] = mem1[c] + p1[c];
  a = q(normalise(0, o));

  const double div[2][3] = {{44.940636, 60.01271, 65.53900146484375},
                            {49.87704, 60.554603576660156, 64.52126}};
  for (int b = 0; b < 2; ++b) {
    a = q(map(layer(a, m.int8s(ModelTableId(kBlock2First + b)), 256, 1024, 16,
                    div[b][0], m.floats(ModelTableId(kBlock2FirstBias + b))),
              clamp_relu));
    a = q(layer(a, m.int8s(ModelTableId(kBlock2Second + b)), 1024, 256, 16,
                div[b][1], nullptr));
    const std::vector<double> p = layer(
        a, m.int8s(ModelTableId(kBlock2Projection + b)), 256, 256, 1, div[b][2], nullptr);
    const std::vector<double> mem = memory(1 + b, p);
    // The second block of this loop also adds the first block's memory output.
    for (int c = 0; c < 256; ++c) o[c] = mem[c] + p[c] + (b == 1 ? mem1[c] : 0.0);
    a = q(normalise(1 + b, o));
  }

  const double hdiv[2][3] = {{84.80050659179688, 96.5167, 158.27263},
                             {73.8563232421875, 64.87918, 151.72437}};
  for (int h = 0; h < 2; ++h) {
    std::vector<int> x = q(map(
        layer(a, m.int8s(ModelTableId(kHead1First + h)), 256, 512, 4, hdiv[h][0],
              m.floats(ModelTableId(kHead1FirstBias + h))),
        clamp_relu));
    x = q(map(layer(x, m.int8s(ModelTableId(kHead1Second + h)), 512, 512, 4,
                    hdiv[h][1], m.floats(ModelTableId(kHead1SecondBias + h))),
              clamp_relu));
    std::vector<double> z =
        layer(x, m.int8s(ModelTableId(kHead1Output + h)), 512, 256, 1, hdiv[h][2],
              m.floats(ModelTableId(kHead1OutputBias + h)));
    // A sigmoid puts both masks in 0 … 1; head 0 gives m1 and head 1 gives m2, each 256 values.
    for (double& v : z) v = 1 / (1 + std::exp(-v));
    *(h == 0 ? m1 : m2) = z;
  }
}

void ReferenceEnhancer::adapt(const std::vector<C>& x1, const std::vector<C>& x2,
                              const std::vector<double>& mask) {
  // Transfer-function update.
  adapt_count_ = std::min(adapt_count_ + 1, 11);
  double m = 0;
  for (double v : mask) m += v;
  m /= 256;
  smoothed_mask_ = 0.85 * smoothed_mask_ + 0.15 * m;
  mean_mask_ = m;
  for (int k = 0; k < 256; ++k) p1_[k] = std::norm(x1[k]);
  // The first call seeds the cross-spectrum statistics and power trackers from this frame.
  if (adapt_count_ == 1) {
    for (int k = 0; k < 256; ++k) {
      phi_a_[k] = phi_b_[k] = std::conj(x1[k]) * x2[k];
      ps_[k] = pn_[k] = p1_[k];
      phi_m_[k] = 0;
    }
  }
  // Counts consecutive frames with mean mask below 0.2; from the sixth on, the count is held at 5
  // and every further low frame blocks the update.
  low_count_ = m < 0.2 ? low_count_ + 1 : 0;
  bool allowed = true;
  if (low_count_ >= 6) {
    low_count_ = 5;
    allowed = false;
  }
  if (adapt_count_ < 10) allowed = false;
  const double s = 0.9230769;
  for (int k = 0; k < 256; ++k) {
    const C c = std::conj(x1[k]) * x2[k];
    phi_a_[k] = s * phi_a_[k] + (1 - s) * c;
    phi_m_[k] = s * phi_m_[k] + (1 - s) * mask[k] * mask[k] * p1_[k];
    // λ runs from 0.9 at mask 0 to 1.0 at mask 1, so phi_b_ stays unchanged in fully masked bins.
    const double lambda = 0.1 * mask[k] + 0.9;
    phi_b_[k] = lambda * phi_b_[k] + (1 - lambda) * 1.46 * c;
  }
  if (allowed) {
    for (int k = 0; k < 256; ++k) {
      ps_[k] = 0.95 * ps_[k] + 0.05 * p1_[k];
      if (mask[k] >= 0.4 && std::min(m, smoothed_mask_) > 0.3) {
        // The step shrinks with the square of the bin's smoothed power.
        const double mu = 0.05 / (ps_[k] * ps_[k] + 1) * phi_m_[k];
        const C next = h_[k] + mu * ((phi_a_[k] - phi_b_[k]) - h_[k] * phi_m_[k]);
        if (std::norm(next) <= 9) {
          h_[k] = next;
        } else {
          // A step that would make |H| larger than 3 is refused; the current H is scaled by
          // 3/|next| instead.
          h_[k] *= 3 / (std::abs(next) + 1e-15);
        }
      }
    }
  }
  update_enabled_ = allowed;

  // Canceller update.
  double a = std::max(m, smoothed_mask_);
  if (m > 0.4 || smoothed_mask_ > 0.3) a = 1.0;
  if (m < 0.1 && smoothed_mask_ < 0.1) a = 0.01;
  for (int k = 0; k < 256; ++k) pn_[k] = 0.95 * pn_[k] + 0.05 * (std::norm(x2[k]) + p1_[k]) / 2;
  // Only bins 0 … 174 adapt W, and only where mask·a is below 0.01; with a=0.01 every mask below 1
  // qualifies.
  for (int k = 0; k < 175; ++k) {
    if (!(mask[k] * a < 0.01)) continue;
    const C f = (x1[k] + std::conj(h_[k]) * x2[k]) / (1 + std::norm(h_[k]));
    const C u = x2[k] - h_[k] * x1[k];
    C e;
    double mu = 0.002 / (pn_[k] + 1e-15);
    if (update_enabled_) {
      e = f / (a * mask[k] + 1) - std::conj(w_[k]) * u;
      // The lowest 16 bins adapt ten times slower, or a hundred times while the transfer update is
      // off.
      if (k < 16) mu *= 0.1;
    } else {
      e = f - std::conj(w_[k]) * u;
      if (k < 16) mu *= 0.01;
    }
    const C next = w_[k] + mu * u * std::conj(e);
    // Keeps |W| at most 20.
    if (std::norm(next) <= 400) {
      w_[k] = next;
    } else {
      w_[k] *= 20 / (std::abs(next) + 1e-15);
    }
  }
}

void ReferenceEnhancer::beam(const std::vector<C>& x1, const std::vector<C>& x2,
                             std::vector<C>* y, std::vector<C>* u) const {
  y->resize(256);
  u->resize(256);
  for (int k = 0; k < 256; ++k) {
    // The fixed beam: with H=1 and equal channels, f equals the channel and u is zero.
    const C f = (x1[k] + std::conj(h_[k]) * x2[k]) / (1 + std::norm(h_[k]));
    (*u)[k] = x2[k] - h_[k] * x1[k];
    (*y)[k] = f - std::conj(w_[k]) * (*u)[k];
  }
}

std::vector<double> ReferenceEnhancer::synthesise(const std::vector<C>& y) {
  // Inverse real DFT of bins 0 … 255 (Nyquist 0); the imaginary part of bin 0
  // has no place in a real signal's spectrum.
  std::vector<double> out(256);
  std::vector<double> next_tail(256);
  for (int n = 0; n < 512; ++n) {
    double v = y[0].real();
    // Conjugated twiddles give the inverse transform; bins 1 … 255 count twice for their
    // negative-frequency mirrors.
    for (int k = 1; k < 256; ++k) {
      v += 2 * (y[k] * std::conj(twiddles()[(k * n) % 512])).real();
    }
    const double s = v * window_[n] * 0.0019455272;
    // Overlap-add with a hop of 256: the first half completes the previous window's tail, and the
    // second half waits for the next call.
    if (n < 256) {
      out[n] = tail_[n] + s;
    } else {
      next_tail[n - 256] = s;
    }
  }
  tail_ = next_tail;
  return out;
}

std::vector<double> ReferenceEnhancer::process(const float* frames) {
  for (int ch = 0; ch < 2; ++ch) {
    std::copy(buffer_[ch].begin() + 256, buffer_[ch].end(), buffer_[ch].begin());
    // Frames hold four floats per sample; only the first two are read.
    for (int n = 0; n < 256; ++n) buffer_[ch][256 + n] = frames[4 * n + ch];
  }
  ++frame_;
  std::vector<C> x[2];
  for (int ch = 0; ch < 2; ++ch) {
    x[ch].assign(257, 0);
    for (int k = 0; k <= 256; ++k) {
      C sum = 0;
      for (int n = 0; n < 512; ++n) {
        sum += buffer_[ch][n] * window_[n] * twiddles()[(k * n) % 512];
      }
      x[ch][k] = sum;
    }
    // The DC and Nyquist bins of a real signal have no imaginary part.
    x[ch][0].imag(0);
    x[ch][256].imag(0);
  }
  std::vector<C> y(x[0].begin(), x[0].begin() + 256), u(256, 0.0);
  // For the first two frames the beam is skipped: y is microphone 1 and u is zero.
  if (frame_ > 2) beam(x[0], x[1], &y, &u);
  const std::vector<double> feats = features(x[0], x[1], y, u);
  // Odd frames only store their data and output the held spectrum of the previous even frame,
  // which is all zeros on the first call.
  if (frame_ % 2 == 1) {
    odd_features_ = feats;
    odd_x1_ = x[0];
    odd_x2_ = x[1];
    odd_y_ = y;
    return synthesise(held_output_);
  }
  std::vector<double> both = odd_features_;
  both.insert(both.end(), feats.begin(), feats.end());
  std::vector<double> m1, m2;
  network(both, &m1, &m2);
  auto expand = [&](const std::vector<double>& bands, int half) {
    std::vector<double> bins(256);
    for (int k = 0; k < 256; ++k) {
      bins[k] = bands[half * 128 + lo_[k]] * (1 - frac_[k]) +
                bands[half * 128 + lo_[k] + 1] * frac_[k];
    }
    return bins;
  };
  // The first 128 bands of each mask belong to the odd frame, and the next 128 to the even frame.
  const std::vector<double> s0 = expand(m1, 0), s1 = expand(m1, 1);
  const std::vector<double> n0 = expand(m2, 0), n1 = expand(m2, 1);
  m1_bins_ = s0;
  m1_bins_.insert(m1_bins_.end(), s1.begin(), s1.end());
  // Adapting in frame order, odd then even, keeps the state the same as adapting once per frame.
  adapt(odd_x1_, odd_x2_, s0);
  adapt(x[0], x[1], s1);
  auto gain = [](double s, double n) {
    // s=1, n=0 gives 1; s=0, n=0 gives 0.5; s=0, n=1 gives 0.2.
    return std::min(1.0, 0.2 * n + s + 0.5 * (1 - s - n));
  };
  for (int k = 0; k < 256; ++k) {
    odd_y_[k] *= gain(s0[k], n0[k]);
    y[k] *= gain(s1[k], n1[k]);
  }
  std::vector<double> out = synthesise(odd_y_);
  // The even frame's gained spectrum is synthesised on the next odd call.
  held_output_ = y;
  return out;
}
