#include <immintrin.h>

#include <cstring>

#include "audio/enhancer/enhancer_kernels.h"

// Compiled for the baseline CPU; only the functions marked with the AVX2
// target use AVX2, and they are reached only after the CPU check. FMA stays
// off so the float results round exactly as the scalar kernels' do.
namespace enhancer {
namespace {

#define ZELPRA_AVX2 __attribute__((target("avx2")))

// Within each 128-bit half: [u0 + u2, u1 + u3, v0 + v2, v1 + v3].
ZELPRA_AVX2 inline __m256 add_pair_halves(__m256 u, __m256 v) {
  const __m256d ud = _mm256_castps_pd(u), vd = _mm256_castps_pd(v);
  return _mm256_add_ps(_mm256_castpd_ps(_mm256_unpacklo_pd(ud, vd)),
                       _mm256_castpd_ps(_mm256_unpackhi_pd(ud, vd)));
}

// Eight accumulators of eight lanes each summed as the scalar kernel sums
// one: ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)); the result holds
// accumulator o in lane o.
ZELPRA_AVX2 inline __m256 sum_lanes8(const __m256 a[8]) {
  __m256 p[4];  // [a_o's lj + l(j+4) | a_(o+4)'s], j = 0 … 3
  for (int o = 0; o < 4; ++o) {
    p[o] = _mm256_add_ps(_mm256_permute2f128_ps(a[o], a[o + 4], 0x20),
                         _mm256_permute2f128_ps(a[o], a[o + 4], 0x31));
  }
  const __m256 ab = add_pair_halves(p[0], p[1]);
  const __m256 cd = add_pair_halves(p[2], p[3]);
  return _mm256_add_ps(_mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)),
                       _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Eight outputs at a time: the inputs are loaded once for all eight rows,
// and one division and one store serve them.
ZELPRA_AVX2 void input_layer_avx2(const float* in, const int16_t* weights,
                                  float divisor, const float* bias,
                                  float* out) {
  constexpr int kGroups = 8, kWidth = 64;
  const __m256 d = _mm256_set1_ps(divisor);
  for (int g = 0; g < kGroups; ++g) {
    const float* x = in + g * kWidth;
    for (int o = 0; o < kWidth; o += 8) {
      const int index = g * kWidth + o;
      const int16_t* rows = weights + index * kWidth;
      __m256 acc[8];
      for (__m256& a : acc) a = _mm256_setzero_ps();
      for (int i = 0; i < kWidth; i += 8) {
        const __m256 xv = _mm256_loadu_ps(x + i);
        for (int r = 0; r < 8; ++r) {
          const __m128i w16 = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(rows + r * kWidth + i));
          const __m256 w = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(w16));
          acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(xv, w));
        }
      }
      const __m256 sum = _mm256_div_ps(sum_lanes8(acc), d);
      _mm256_storeu_ps(out + index,
                       _mm256_add_ps(sum, _mm256_loadu_ps(bias + index)));
    }
  }
}

ZELPRA_AVX2 inline __m256i broadcast4(const int8_t* x) {
  int32_t four;
  std::memcpy(&four, x, sizeof four);
  return _mm256_set1_epi32(four);
}

// Eight sums of four byte products each (x the same four codes in every
// lane, w eight outputs' four weights). Byte products through maddubs need
// an unsigned operand. Codes that are all non-negative (after ReLU) serve as
// it directly; otherwise |w| does (so −128 reads as 128) times x with w's
// sign. Either way |x| ≤ 127 keeps a pair at most 2·128·127, so the 16-bit
// step never saturates.
template <bool kNonNegative>
ZELPRA_AVX2 inline __m256i dot4(__m256i x, __m256i w) {
  const __m256i pairs =
      kNonNegative ? _mm256_maddubs_epi16(x, w)
                   : _mm256_maddubs_epi16(_mm256_abs_epi8(w),
                                          _mm256_sign_epi8(x, w));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

template <bool kNonNegative>
ZELPRA_AVX2 void grouped_layer(const int8_t* in, const int8_t* arranged,
                               int inputs, int outputs, int groups,
                               float scale, const float* bias, float* out) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  const __m256 divisor = _mm256_set1_ps(scale);
  const __m256i* w = reinterpret_cast<const __m256i*>(arranged);
  for (int g = 0; g < groups; ++g) {
    const int8_t* x = in + g * width_in;
    for (int o = 0; o < width_out; o += 8) {
      // Two accumulators so consecutive steps do not wait on each other.
      __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      int i = 0;
      for (; i + 8 <= width_in; i += 8, w += 2) {
        for (int h = 0; h < 2; ++h) {
          acc[h] = _mm256_add_epi32(
              acc[h], dot4<kNonNegative>(broadcast4(x + i + 4 * h),
                                         _mm256_loadu_si256(w + h)));
        }
      }
      if (i < width_in) {
        acc[0] = _mm256_add_epi32(
            acc[0],
            dot4<kNonNegative>(broadcast4(x + i), _mm256_loadu_si256(w++)));
      }
      const int index = g * width_out + o;
      __m256 v = _mm256_div_ps(
          _mm256_cvtepi32_ps(_mm256_add_epi32(acc[0], acc[1])), divisor);
      if (bias != nullptr) v = _mm256_add_ps(v, _mm256_loadu_ps(bias + index));
      _mm256_storeu_ps(out + index, v);
    }
  }
}

ZELPRA_AVX2 bool all_nonnegative(const int8_t* in, int n) {
  __m256i any = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    any = _mm256_or_si256(
        any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
  }
  bool negative = _mm256_movemask_epi8(any) != 0;
  for (; i < n; ++i) negative = negative || in[i] < 0;
  return !negative;
}

ZELPRA_AVX2 void grouped_avx2(const int8_t* in, const int8_t* arranged,
                              int inputs, int outputs, int groups, float scale,
                              const float* bias, float* out) {
  if (all_nonnegative(in, inputs)) {
    grouped_layer<true>(in, arranged, inputs, outputs, groups, scale, bias, out);
  } else {
    grouped_layer<false>(in, arranged, inputs, outputs, groups, scale, bias,
                         out);
  }
}

// The scalar quantise, eight lanes at a time (ReLU before the clamp gives the
// same as after it).
ZELPRA_AVX2 inline __m256i quantise8(__m256 x, bool relu) {
  if (relu) x = _mm256_max_ps(x, _mm256_setzero_ps());
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-8.0f)),
                    _mm256_set1_ps(7.9375f));
  const __m256 t = _mm256_mul_ps(x, _mm256_set1_ps(15.875f));
  __m256i code = _mm256_cvttps_epi32(t);
  const __m256 fraction = _mm256_sub_ps(t, _mm256_cvtepi32_ps(code));
  // Compare masks are −1 where true.
  const __m256i up = _mm256_castps_si256(
      _mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
  const __m256i down = _mm256_castps_si256(
      _mm256_cmp_ps(fraction, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
  return _mm256_add_epi32(_mm256_sub_epi32(code, up), down);
}

ZELPRA_AVX2 void quantise_avx2(const float* in, int n, bool relu,
                               int8_t* codes) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int i = 0; i < n; i += 32) {
    const __m256i a = quantise8(_mm256_loadu_ps(in + i), relu);
    const __m256i b = quantise8(_mm256_loadu_ps(in + i + 8), relu);
    const __m256i c = quantise8(_mm256_loadu_ps(in + i + 16), relu);
    const __m256i d = quantise8(_mm256_loadu_ps(in + i + 24), relu);
    // Packing works within 128-bit halves; the permute restores order.
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b),
                                             _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
}

// The scalar phase, step for step: max and min, the ratio (kept only where
// the larger side is positive), the polynomial, the octant and the sign.
ZELPRA_AVX2 void phase_avx2(const float* y, const float* x, int n,
                            float* out) {
  const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
  for (int i = 0; i < n; i += 8) {
    const __m256 yv = _mm256_loadu_ps(y + i), xv = _mm256_loadu_ps(x + i);
    const __m256 ax = _mm256_andnot_ps(sign, xv), ay = _mm256_andnot_ps(sign, yv);
    const __m256 big = _mm256_max_ps(ax, ay), small = _mm256_min_ps(ay, ax);
    const __m256 t = _mm256_blendv_ps(zero, _mm256_div_ps(small, big),
                                      _mm256_cmp_ps(big, zero, _CMP_GT_OQ));
    const __m256 s = _mm256_mul_ps(t, t);
    __m256 p = _mm256_set1_ps(kAtanCoefficients[7]);
    for (int j = 6; j >= 0; --j) {
      p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(kAtanCoefficients[j]));
    }
    __m256 a = _mm256_mul_ps(p, t);
    a = _mm256_blendv_ps(a, _mm256_sub_ps(_mm256_set1_ps(kHalfPi), a),
                         _mm256_cmp_ps(ay, ax, _CMP_GT_OQ));
    a = _mm256_blendv_ps(a, _mm256_sub_ps(_mm256_set1_ps(kPi), a),
                         _mm256_cmp_ps(xv, zero, _CMP_LT_OQ));
    _mm256_storeu_ps(out + i, _mm256_or_ps(_mm256_andnot_ps(sign, a),
                                           _mm256_and_ps(sign, yv)));
  }
}

const Kernels kAvx2 = {"avx2", input_layer_avx2, grouped_avx2, quantise_avx2,
                       phase_avx2};

}  // namespace

const Kernels* avx2_kernels() {
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

}  // namespace enhancer
