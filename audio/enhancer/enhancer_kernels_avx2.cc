#include <cpuid.h>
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
ZELPRA_AVX2 void input_layer_avx2(const float* in, const float* weights,
                                  float divisor, const float* bias,
                                  float* out) {
  constexpr int kGroups = 8, kWidth = 64;
  const __m256 d = _mm256_set1_ps(divisor);
  for (int g = 0; g < kGroups; ++g) {
    const float* x = in + g * kWidth;
    for (int o = 0; o < kWidth; o += 8) {
      const int index = g * kWidth + o;
      const float* rows = weights + index * kWidth;
      __m256 acc[8];
      for (__m256& a : acc) a = _mm256_setzero_ps();
      for (int i = 0; i < kWidth; i += 8) {
        const __m256 xv = _mm256_loadu_ps(x + i);
        for (int r = 0; r < 8; ++r) {
          const __m256 w = _mm256_loadu_ps(rows + r * kWidth + i);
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

// Dot-product steps: step(acc, x, w) adds to each of acc's eight lanes the
// four products of x's four codes (the same in every lane) with one
// output's four weights; correction(x, n) is what the steps' sums over n
// codes exceed the true sums by. Every sum is exact in 32 bits.
//
// Byte products through maddubs need an unsigned operand. Codes that are all
// non-negative (after ReLU) serve as it directly; otherwise |w| does (so
// −128 reads as 128) times x with w's sign. Either way |x| ≤ 127 keeps a
// pair at most 2·128·127, so the 16-bit step never saturates.
template <bool kNonNegative>
struct Avx2Dot {
  ZELPRA_AVX2 static __m256i step(__m256i acc, __m256i x, __m256i w) {
    const __m256i pairs =
        kNonNegative ? _mm256_maddubs_epi16(x, w)
                     : _mm256_maddubs_epi16(_mm256_abs_epi8(w),
                                            _mm256_sign_epi8(x, w));
    return _mm256_add_epi32(acc,
                            _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
  }
  ZELPRA_AVX2 static __m256i correction(const int8_t*, int) {
    return _mm256_setzero_si256();
  }
};

// AVX-VNNI's byte dot product sums four unsigned-by-signed products into a
// lane with no 16-bit step. Non-negative codes serve as the unsigned side.
// Otherwise the weights do, offset by 128 (w XOR 0x80 reads as w + 128),
// against the signed codes: Σ(w + 128)·x = Σw·x + 128·Σx. Written as
// assembly (the VEX form, which needs AVX-VNNI only) so the shared loops
// below compile for plain AVX2; only kernels chosen after the CPU check
// reach it.
template <bool kNonNegative>
struct VnniDot {
  ZELPRA_AVX2 static __m256i dpbusd(__m256i acc, __m256i u, __m256i s) {
    asm("%{vex%} vpdpbusd %2, %1, %0" : "+x"(acc) : "x"(u), "x"(s));
    return acc;
  }
  ZELPRA_AVX2 static __m256i step(__m256i acc, __m256i x, __m256i w) {
    return kNonNegative
               ? dpbusd(acc, x, w)
               : dpbusd(acc, _mm256_xor_si256(w, _mm256_set1_epi8(-128)), x);
  }
  ZELPRA_AVX2 static __m256i correction(const int8_t* x, int n) {
    int32_t sum = 0;
    if (!kNonNegative) {
      for (int i = 0; i < n; ++i) sum += x[i];
    }
    return _mm256_set1_epi32(128 * sum);
  }
};

// The sums of kBlocks consecutive blocks of eight outputs over one group's
// codes x. Four chains per block keep the steps from waiting on each
// other's results; the blocks share each load of x.
template <class Dot, int kBlocks>
ZELPRA_AVX2 inline void block_sums(const int8_t* x, const int8_t* arranged,
                                   int width_in, __m256i* sums) {
  constexpr int kChains = 4;
  __m256i acc[kBlocks][kChains];
  const __m256i* w[kBlocks];
  for (int b = 0; b < kBlocks; ++b) {
    for (__m256i& a : acc[b]) a = _mm256_setzero_si256();
    w[b] = reinterpret_cast<const __m256i*>(arranged + b * 8 * width_in);
  }
  int i = 0, step = 0;
  for (; i + 4 * kChains <= width_in; i += 4 * kChains, step += kChains) {
    for (int c = 0; c < kChains; ++c) {
      const __m256i xv = broadcast4(x + i + 4 * c);
      for (int b = 0; b < kBlocks; ++b) {
        acc[b][c] =
            Dot::step(acc[b][c], xv, _mm256_loadu_si256(w[b] + step + c));
      }
    }
  }
  for (; i < width_in; i += 4, ++step) {
    const __m256i xv = broadcast4(x + i);
    for (int b = 0; b < kBlocks; ++b) {
      acc[b][0] = Dot::step(acc[b][0], xv, _mm256_loadu_si256(w[b] + step));
    }
  }
  for (int b = 0; b < kBlocks; ++b) {
    sums[b] = _mm256_add_epi32(_mm256_add_epi32(acc[b][0], acc[b][1]),
                               _mm256_add_epi32(acc[b][2], acc[b][3]));
  }
}

// out = (sum − correction) / scale (+ bias) for eight outputs.
ZELPRA_AVX2 inline void finish8(__m256i sum, __m256i correction, __m256 divisor,
                                const float* bias, float* out) {
  __m256 v = _mm256_div_ps(
      _mm256_cvtepi32_ps(_mm256_sub_epi32(sum, correction)), divisor);
  if (bias != nullptr) v = _mm256_add_ps(v, _mm256_loadu_ps(bias));
  _mm256_storeu_ps(out, v);
}

template <class Dot>
ZELPRA_AVX2 void grouped_layer(const int8_t* in, const int8_t* arranged,
                               int inputs, int outputs, int groups,
                               float scale, const float* bias, float* out) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  const __m256 divisor = _mm256_set1_ps(scale);
  for (int g = 0; g < groups; ++g) {
    const int8_t* x = in + g * width_in;
    const __m256i correction = Dot::correction(x, width_in);
    int o = 0;
    for (; o + 16 <= width_out; o += 16) {
      const int index = g * width_out + o;
      __m256i sums[2];
      block_sums<Dot, 2>(x, arranged + index * width_in, width_in, sums);
      for (int b = 0; b < 2; ++b) {
        finish8(sums[b], correction, divisor,
                bias != nullptr ? bias + index + 8 * b : nullptr,
                out + index + 8 * b);
      }
    }
    if (o < width_out) {
      const int index = g * width_out + o;
      __m256i sum;
      block_sums<Dot, 1>(x, arranged + index * width_in, width_in, &sum);
      finish8(sum, correction, divisor,
              bias != nullptr ? bias + index : nullptr, out + index);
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

template <template <bool> class Dot>
ZELPRA_AVX2 void grouped_any_codes(const int8_t* in, const int8_t* arranged,
                                   int inputs, int outputs, int groups,
                                   float scale, const float* bias, float* out) {
  if (all_nonnegative(in, inputs)) {
    grouped_layer<Dot<true>>(in, arranged, inputs, outputs, groups, scale,
                             bias, out);
  } else {
    grouped_layer<Dot<false>>(in, arranged, inputs, outputs, groups, scale,
                              bias, out);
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
    const __m256 ax = _mm256_andnot_ps(sign, xv),
                 ay = _mm256_andnot_ps(sign, yv);
    const __m256 big = _mm256_max_ps(ax, ay), small = _mm256_min_ps(ay, ax);
    const __m256 t = _mm256_blendv_ps(zero, _mm256_div_ps(small, big),
                                      _mm256_cmp_ps(big, zero, _CMP_GT_OQ));
    const __m256 s = _mm256_mul_ps(t, t);
    __m256 p = _mm256_set1_ps(kAtanCoefficients[7]);
    for (int j = 6; j >= 0; --j) {
      p = _mm256_add_ps(_mm256_mul_ps(p, s),
                        _mm256_set1_ps(kAtanCoefficients[j]));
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

// The scalar logarithm, step for step.
ZELPRA_AVX2 void logarithm_avx2(const float* in, int n, float* out) {
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int i = 0; i < n; i += 8) {
    const __m256 x = _mm256_loadu_ps(in + i);
    const __m256i bits = _mm256_castps_si256(x);
    __m256i exponent = _mm256_sub_epi32(
        _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff)),
        _mm256_set1_epi32(126));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)),
                        _mm256_set1_epi32(0x3f000000)));
    const __m256 low = _mm256_cmp_ps(m, _mm256_set1_ps(kSqrtHalf), _CMP_LT_OQ);
    exponent = _mm256_add_epi32(exponent, _mm256_castps_si256(low));  // −1
    const __m256 f = _mm256_blendv_ps(
        _mm256_sub_ps(m, one), _mm256_sub_ps(_mm256_add_ps(m, m), one), low);
    const __m256 z = _mm256_mul_ps(f, f);
    __m256 p = _mm256_set1_ps(kLogCoefficients[8]);
    for (int j = 7; j >= 0; --j) {
      p = _mm256_add_ps(_mm256_mul_ps(p, f),
                        _mm256_set1_ps(kLogCoefficients[j]));
    }
    const __m256 e = _mm256_cvtepi32_ps(exponent);
    __m256 y = _mm256_mul_ps(_mm256_mul_ps(p, f), z);
    y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(kLn2Low), e));
    y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(-0.5f), z));
    const __m256 r = _mm256_add_ps(_mm256_add_ps(f, y),
                                   _mm256_mul_ps(_mm256_set1_ps(kLn2High), e));
    // bits ≥ 0x7f800000 as unsigned: above the largest finite, or negative.
    const __m256i special = _mm256_or_si256(
        _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff)),
        _mm256_srai_epi32(bits, 31));
    _mm256_storeu_ps(out + i,
                     _mm256_blendv_ps(r, x, _mm256_castsi256_ps(special)));
  }
}

const Kernels kAvx2 = {"avx2",        input_layer_avx2,
                       grouped_any_codes<Avx2Dot>, quantise_avx2,
                       phase_avx2,    logarithm_avx2};
const Kernels kAvxVnni = {"avx2+vnni",   input_layer_avx2,
                          grouped_any_codes<VnniDot>, quantise_avx2,
                          phase_avx2,    logarithm_avx2};

}  // namespace

const Kernels* avx2_kernels() {
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

namespace {

// AVX-VNNI is CPUID leaf 7, sub-leaf 1, EAX bit 4. Asked directly: not every
// compiler's __builtin_cpu_supports knows the name (clang 14 does not).
bool cpu_has_avx_vnni() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 4)) != 0;
}

}  // namespace

const Kernels* avx_vnni_kernels() {
  return __builtin_cpu_supports("avx2") && cpu_has_avx_vnni() ? &kAvxVnni : nullptr;
}

}  // namespace enhancer
