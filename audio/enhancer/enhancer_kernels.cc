#include "audio/enhancer/enhancer_kernels.h"

namespace enhancer {
namespace {

void input_layer_scalar(const float* in, const int16_t* weights, float divisor,
                        const float* bias, float* out) {
  constexpr int kGroups = 8, kWidth = 64;
  for (int g = 0; g < kGroups; ++g) {
    const float* x = in + g * kWidth;
    for (int o = 0; o < kWidth; ++o) {
      const int16_t* row = weights + (g * kWidth + o) * kWidth;
      float lane[8] = {};
      for (int i = 0; i < kWidth; i += 8) {
        for (int j = 0; j < 8; ++j) {
          lane[j] = lane[j] + x[i + j] * static_cast<float>(row[i + j]);
        }
      }
      const float sum = ((lane[0] + lane[4]) + (lane[2] + lane[6])) +
                        ((lane[1] + lane[5]) + (lane[3] + lane[7]));
      out[g * kWidth + o] = sum / divisor + bias[g * kWidth + o];
    }
  }
}

void grouped_scalar(const int8_t* in, const int8_t* weights, int inputs,
                    int outputs, int groups, float scale, const float* bias,
                    float* out) {
  const int width_in = inputs / groups, width_out = outputs / groups;
  for (int g = 0; g < groups; ++g) {
    const int8_t* x = in + g * width_in;
    for (int o = 0; o < width_out; ++o) {
      const int index = g * width_out + o;
      const int8_t* row = weights + index * width_in;
      int32_t sum = 0;
      for (int i = 0; i < width_in; ++i) sum += int32_t{x[i]} * row[i];
      out[index] = static_cast<float>(sum) / scale;
      if (bias != nullptr) out[index] += bias[index];
    }
  }
}

const Kernels kScalar = {"scalar", input_layer_scalar, grouped_scalar};

}  // namespace

const Kernels& scalar_kernels() { return kScalar; }

const Kernels& best_kernels() {
  static const Kernels* best = [] {
    const Kernels* fast = avx2_kernels();
    return fast != nullptr ? fast : &kScalar;
  }();
  return *best;
}

}  // namespace enhancer
