/*
 * Holds the scalar reference kernels and the per-value quantise, phase and logarithm that both the
 * scalar and the vector kernels share. It also makes the run-time choice of kernel table. The
 * scalar loops fix the arithmetic order the vector versions match, and grouped kernels read
 * weights only in the order arrange_grouped writes.
 */
#include "audio/enhancer/enhancer_kernels.h"

#include "audio/enhancer/enhancer_simd.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace enhancer {
namespace {

void input_layer_scalar(const float* in, const float* weights, float divisor,
                        const float* bias, float* out) {
  constexpr int kGroups = 8, kWidth = 64;
  for (int g = 0; g < kGroups; ++g) {
    const float* x = in + g * kWidth;
    for (int o = 0; o < kWidth; ++o) {
      const float* row = weights + (g * kWidth + o) * kWidth;
      float lane[8] = {};
      // lane[j] sums the inputs whose index is j mod 8, as one eight-wide vector accumulator
      // would; the pairwise sum below matches sum_lanes8.
      for (int i = 0; i < kWidth; i += 8) {
        for (int j = 0; j < 8; ++j) {
          lane[j] = lane[j] + x[i + j] * row[i + j];
        }
      }
      const float sum = ((lane[0] + lane[4]) + (lane[2] + lane[6])) +
                        ((lane[1] + lane[5]) + (lane[3] + lane[7]));
      out[g * kWidth + o] = sum / divisor + bias[g * kWidth + o];
    }
  }
}

void grouped_scalar(const int8_t* in, const int8_t* arranged, int inputs,
                    int outputs, int groups, float scale, const float* bias,
                    float* out) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  const int8_t* w = arranged;
  for (int g = 0; g < groups; ++g) {
    const int8_t* x = in + g * width_in;
    for (int o = 0; o < width_out; o += 8) {
      int32_t sum[8] = {};
      // w is never rewound: it walks the arranged weights straight through, 32 bytes per four
      // inputs of a block of eight outputs, across all groups.
      for (int i = 0; i < width_in; i += 4, w += 32) {
        for (int j = 0; j < 8; ++j) {
          for (int t = 0; t < 4; ++t) sum[j] += int32_t{x[i + t]} * w[4 * j + t];
        }
      }
      for (int j = 0; j < 8; ++j) {
        const int index = g * width_out + o + j;
        out[index] = static_cast<float>(sum[j]) / scale;
        if (bias != nullptr) out[index] += bias[index];
      }
    }
  }
}

void quantise_scalar(const float* in, int n, bool relu, int8_t* codes) {
  for (int i = 0; i < n; ++i) {
    codes[i] = quantise(relu && in[i] < 0.0f ? 0.0f : in[i]);
  }
}

void phase_scalar(const float* y, const float* x, int n, float* out) {
  for (int i = 0; i < n; ++i) out[i] = phase(y[i], x[i]);
}

void logarithm_scalar(const float* in, int n, float* out) {
  for (int i = 0; i < n; ++i) out[i] = logarithm(in[i]);
}

const Kernels kScalar = {"scalar",       input_layer_scalar, grouped_scalar,
                         quantise_scalar, phase_scalar,      logarithm_scalar};

}  // namespace

void arrange_grouped(const int8_t* weights, int inputs, int outputs,
                     int groups, int8_t* arranged) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  for (int g = 0; g < groups; ++g) {
    for (int o = 0; o < width_out; o += 8) {
      const int8_t* rows = weights + (g * width_out + o) * width_in;
      // With 8 inputs per group, a block's first 32 bytes hold outputs o … o+7 at inputs 0 … 3,
      // four bytes per output; the next 32 bytes hold inputs 4 … 7.
      for (int i = 0; i < width_in; i += 4) {
        for (int j = 0; j < 8; ++j) {
          for (int t = 0; t < 4; ++t) *arranged++ = rows[j * width_in + i + t];
        }
      }
    }
  }
}

// The fraction t − trunc(t) is exact in float, so comparing it with one half
// rounds ties away from zero exactly (adding 0.5 first would round
// 0.49999997 up).
int8_t quantise(float x) {
  const float clamped = x < -8.0f ? -8.0f : (x > 7.9375f ? 7.9375f : x);
  // −8 maps to −127, and 7.9375 maps to 126.0078125, which rounds to 126.
  const float t = clamped * 15.875f;
  int code = static_cast<int>(t);
  const float fraction = t - static_cast<float>(code);
  // Truncation is toward zero, so the fraction carries t's sign: t = 1.5875 gives 1 + 1 = 2, and t
  // = −1.5875 gives −1 − 1 = −2.
  code += (fraction >= 0.5f) - (fraction <= -0.5f);
  return static_cast<int8_t>(code);
}

// Written as the vector versions compute it: max and min as the x86
// instructions define them, the division's result discarded when both
// sides are zero.
float phase(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float big = ax > ay ? ax : ay;
  const float small = ay < ax ? ay : ax;
  const float t = big > 0.0f ? small / big : 0.0f;
  const float s = t * t;
  float p = kAtanCoefficients[7];
  for (int i = 6; i >= 0; --i) p = p * s + kAtanCoefficients[i];
  float a = p * t;
  // With |y| > |x| the ratio was |x|/|y|, so the angle is π/2 − a, and x < 0 mirrors it to π − a.
  // For y = 1, x = −1: a = π/4, then 3π/4.
  if (ay > ax) a = kHalfPi - a;
  if (x < 0.0f) a = kPi - a;
  return std::copysign(a, y);
}

float logarithm(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Subtracting 126 rather than 127 puts the mantissa in [½, 1): x = 3 gives exponent 2 and m =
  // 0.75.
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff) - 126;
  const uint32_t mantissa_bits = (bits & 0x007fffff) | 0x3f000000;  // [½, 1)
  float m;
  std::memcpy(&m, &mantissa_bits, sizeof m);
  const bool low = m < kSqrtHalf;
  // Mantissas below √½ are doubled and the exponent lowered, so f stays in [√½ − 1, √2 − 1]. For
  // example, x = 1 gives m = 0.5, then exponent 0, f = 0 and a result of 0.
  exponent -= low;
  const float f = low ? (m + m) - 1.0f : m - 1.0f;
  const float z = f * f;
  float p = kLogCoefficients[8];
  for (int i = 7; i >= 0; --i) p = p * f + kLogCoefficients[i];
  const float e = static_cast<float>(exponent);
  float y = p * f * z;
  // kLn2Low·e joins the small terms first, and kLn2High·e, exact for these exponents, is added
  // last.
  y = y + kLn2Low * e;
  y = y + -0.5f * z;
  const float r = (f + y) + kLn2High * e;
  return bits >= 0x7f800000u ? x : r;
}

const Kernels& scalar_kernels() { return kScalar; }

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

const Kernels& best_kernels() {
  static const Kernels* best = [] {
    // Tried in order: the AVX-VNNI table first, then AVX2, else scalar. The choice is made on the
    // first call and kept.
    for (const Kernels* fast : {avx_vnni_kernels(), avx2_kernels()}) {
      if (fast != nullptr) return fast;
    }
    return &kScalar;
  }();
  return *best;
}

}  // namespace enhancer
