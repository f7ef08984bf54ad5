#pragma once
#include <cstdint>

// The network's multiply-accumulate loops, in a scalar reference version and
// CPU-specific versions that give bit-identical results: integer sums are
// exact, and the float sums of the input layer use the same eight-lane order
// and no fused multiply-add.
namespace enhancer {

struct Kernels {
  const char* name;
  // Input layer on one frame: 512 float inputs, 8 groups of 64 → 64 with
  // 16-bit weights; out = sum / divisor + bias.
  void (*input_layer)(const float* in, const int16_t* weights, float divisor,
                      const float* bias, float* out);
  // Grouped layer on 8-bit activation codes (−127 … 127) and 8-bit weights;
  // out = sum / scale (+ bias when bias is not null). Inputs per group are a
  // multiple of 16, outputs per group a multiple of 4.
  void (*grouped)(const int8_t* in, const int8_t* weights, int inputs,
                  int outputs, int groups, float scale, const float* bias,
                  float* out);
  // Activation quantisation of n values (a multiple of 32): clamp to
  // [−8, 7.9375], ReLU when asked, times 15.875, rounded half away from zero.
  void (*quantise)(const float* in, int n, bool relu, int8_t* codes);
};

// One value of the quantisation above.
int8_t quantise(float x);

const Kernels& scalar_kernels();
// Null when this CPU lacks AVX2.
const Kernels* avx2_kernels();
// The fastest kernels this CPU runs; detected once.
const Kernels& best_kernels();

}  // namespace enhancer
