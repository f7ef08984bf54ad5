#pragma once
#include <cstdint>

// The network's multiply-accumulate loops and the features' phase, in a
// scalar reference version and CPU-specific versions that give bit-identical
// results: integer sums are exact, the float sums of the input layer use the
// same eight-lane order, the phase the same polynomial, and nothing uses
// fused multiply-add.
namespace enhancer {

struct Kernels {
  const char* name;
  // Input layer on one frame: 512 float inputs, 8 groups of 64 → 64 with
  // 16-bit weights; out = sum / divisor + bias.
  void (*input_layer)(const float* in, const int16_t* weights, float divisor,
                      const float* bias, float* out);
  // Grouped layer on 8-bit activation codes (−127 … 127) and 8-bit weights in
  // the layout of arrange_grouped; out = sum / scale (+ bias when bias is not
  // null). Inputs per group are a multiple of 4, outputs per group a
  // multiple of 8.
  void (*grouped)(const int8_t* in, const int8_t* arranged, int inputs,
                  int outputs, int groups, float scale, const float* bias,
                  float* out);
  // Activation quantisation of n values (a multiple of 32): clamp to
  // [−8, 7.9375], ReLU when asked, times 15.875, rounded half away from zero.
  void (*quantise)(const float* in, int n, bool relu, int8_t* codes);
  // out[i] = phase(y[i], x[i]) for n values (a multiple of 8).
  void (*phase)(const float* y, const float* x, int n, float* out);
};

// Copies a grouped layer's weights, given output by output (each output's
// row of inputs-per-group weights), into the order the kernels read: per
// group, per block of eight outputs, per four inputs, the eight outputs'
// four weights one after the other. Same size as the weights.
void arrange_grouped(const int8_t* weights, int inputs, int outputs,
                     int groups, int8_t* arranged);

// atan(t) ≈ t·P(t²) on [0, 1], P's coefficients lowest first (a
// least-maximum-error fit; 1.3e-7 at most in float).
constexpr float kAtanCoefficients[8] = {
    0.999999344f,  -0.333298594f,  0.199465647f,  -0.139086276f,
    0.0964219123f, -0.0559122413f, 0.0218628962f, -0.00405454915f};
constexpr float kHalfPi = 1.57079637f;
constexpr float kPi = 3.14159274f;

// One value of the quantisation above.
int8_t quantise(float x);

// atan2(y, x) through an odd polynomial of degree 15 on [0, 1] and the
// octant symmetries; within 3e-7 of the exact angle. Each step is one IEEE
// operation, so any vector width gives the same bits.
float phase(float y, float x);

const Kernels& scalar_kernels();
// Null when this CPU lacks AVX2.
const Kernels* avx2_kernels();
// The AVX2 kernels with AVX-VNNI's byte dot product in the grouped layers;
// null when this CPU lacks either.
const Kernels* avx_vnni_kernels();
// The fastest kernels this CPU runs; detected once.
const Kernels& best_kernels();

}  // namespace enhancer
