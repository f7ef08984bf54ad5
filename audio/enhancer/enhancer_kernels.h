#pragma once
#include <cstdint>

// The network's multiply-accumulate loops and the features' phase and
// logarithm, in a scalar reference version and CPU-specific versions that
// give bit-identical results: integer sums are exact, the float sums of the
// input layer use the same eight-lane order, the phase and logarithm the same
// polynomials step by step, and nothing uses fused multiply-add.
namespace enhancer {

struct Kernels {
  const char* name;
  // Input layer on one frame: 512 float inputs, 8 groups of 64 → 64 with
  // the model's 16-bit weights as floats (exact), output by output;
  // out = sum / divisor + bias.
  void (*input_layer)(const float* in, const float* weights, float divisor,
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
  // out[i] = logarithm(in[i]) for n values (a multiple of 8).
  void (*logarithm)(const float* in, int n, float* out);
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

// log(1 + f) ≈ f − f²/2 + f³·Q(f) for f in [√½ − 1, √2 − 1], Q's
// coefficients lowest first; ln 2 in two parts, the first exact in few bits.
constexpr float kLogCoefficients[9] = {
    3.3333331174e-1f,  -2.4999993993e-1f, 2.0000714765e-1f,
    -1.6668057665e-1f, 1.4249322787e-1f,  -1.2420140846e-1f,
    1.1676998740e-1f,  -1.1514610310e-1f, 7.0376836292e-2f};
constexpr float kLn2High = 0.693359375f;
constexpr float kLn2Low = -2.12194440e-4f;
constexpr float kSqrtHalf = 0.707106781f;

// One value of the quantisation above.
int8_t quantise(float x);

// atan2(y, x) through an odd polynomial of degree 15 on [0, 1] and the
// octant symmetries; within 3.2e-7 of the exact angle (float atan2 itself
// is off by up to 2.5e-7). Each step is one IEEE operation, so any vector
// width gives the same bits.
float phase(float y, float x);

// Natural logarithm of a positive normal float, within 0.8 ulp: the
// exponent and a mantissa in [√½, √2), and the polynomial above. Infinity,
// NaN and negative numbers come back unchanged; zero and subnormals give no
// meaningful value. Each step is one IEEE operation or an exact bit
// operation, so any vector width gives the same bits.
float logarithm(float x);

const Kernels& scalar_kernels();
// Null when this CPU lacks AVX2.
const Kernels* avx2_kernels();
// The AVX2 kernels with AVX-VNNI's byte dot product in the grouped layers;
// null when this CPU lacks either.
const Kernels* avx_vnni_kernels();
// The fastest kernels this CPU runs; detected once.
const Kernels& best_kernels();

}  // namespace enhancer
