#include <immintrin.h>

#include "audio/enhancer/enhancer_kernels.h"

// Compiled for the baseline CPU; only the functions marked with the AVX2
// target use AVX2, and they are reached only after the CPU check. FMA stays
// off so the float sums round exactly as the scalar kernels' do.
namespace enhancer {
namespace {

#define ZELPRA_AVX2 __attribute__((target("avx2")))

ZELPRA_AVX2 inline float sum_lanes(__m256 v) {
  // ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)), as the scalar kernel.
  const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v),
                                 _mm256_extractf128_ps(v, 1));
  const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
  return _mm_cvtss_f32(
      _mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
}

ZELPRA_AVX2 inline int32_t sum_lanes(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v),
                            _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

ZELPRA_AVX2 void input_layer_avx2(const float* in, const int16_t* weights,
                                  float divisor, const float* bias,
                                  float* out) {
  constexpr int kGroups = 8, kWidth = 64;
  for (int g = 0; g < kGroups; ++g) {
    const float* x = in + g * kWidth;
    for (int o = 0; o < kWidth; ++o) {
      const int16_t* row = weights + (g * kWidth + o) * kWidth;
      __m256 acc = _mm256_setzero_ps();
      for (int i = 0; i < kWidth; i += 8) {
        const __m128i w16 =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m256 w = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(w16));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x + i), w));
      }
      out[g * kWidth + o] = sum_lanes(acc) / divisor + bias[g * kWidth + o];
    }
  }
}

// Byte products through maddubs need an unsigned operand: |w| as unsigned
// (so −128 reads as 128) times x with w's sign. With |x| ≤ 127 a pair sums to
// at most 2·128·127, so the 16-bit step never saturates.
ZELPRA_AVX2 inline __m256i dot32(__m256i x, __m256i w) {
  const __m256i pairs =
      _mm256_maddubs_epi16(_mm256_abs_epi8(w), _mm256_sign_epi8(x, w));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

ZELPRA_AVX2 inline __m128i dot16(__m128i x, __m128i w) {
  const __m128i pairs = _mm_maddubs_epi16(_mm_abs_epi8(w), _mm_sign_epi8(x, w));
  return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

// Four rows at a time share the activation loads.
ZELPRA_AVX2 void grouped_avx2(const int8_t* in, const int8_t* weights,
                              int inputs, int outputs, int groups, float scale,
                              const float* bias, float* out) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  for (int g = 0; g < groups; ++g) {
    const int8_t* x = in + g * width_in;
    for (int o = 0; o < width_out; o += 4) {
      const int index = g * width_out + o;
      const int8_t* row = weights + index * width_in;
      __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256(), _mm256_setzero_si256()};
      int i = 0;
      for (; i + 32 <= width_in; i += 32) {
        const __m256i xv =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        for (int r = 0; r < 4; ++r) {
          const __m256i wv = _mm256_loadu_si256(
              reinterpret_cast<const __m256i*>(row + r * width_in + i));
          acc[r] = _mm256_add_epi32(acc[r], dot32(xv, wv));
        }
      }
      if (i < width_in) {  // widths are multiples of 16
        const __m128i xv =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        for (int r = 0; r < 4; ++r) {
          const __m128i wv = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(row + r * width_in + i));
          acc[r] = _mm256_add_epi32(
              acc[r], _mm256_zextsi128_si256(dot16(xv, wv)));
        }
      }
      for (int r = 0; r < 4; ++r) {
        out[index + r] = static_cast<float>(sum_lanes(acc[r])) / scale;
        if (bias != nullptr) out[index + r] += bias[index + r];
      }
    }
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

const Kernels kAvx2 = {"avx2", input_layer_avx2, grouped_avx2, quantise_avx2};

}  // namespace

const Kernels* avx2_kernels() {
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

}  // namespace enhancer
