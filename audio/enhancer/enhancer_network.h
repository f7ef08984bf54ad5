#pragma once
#include <cstdint>

#include "audio/enhancer/enhancer_kernels.h"
#include "audio/enhancer/enhancer_model.h"

// The quantised mask network. One run takes the normalised features of two
// frames (2 × 512) and gives a speech mask and a noise mask of 2 × 128 bands
// (odd frame first). Its state carries the three memory blocks' histories.
namespace enhancer {

constexpr int kFeatures = 512;
constexpr int kBands = 128;
constexpr int kChannels = 256;    // width of the blocks' vectors
constexpr int kMemoryTaps = 21;
// Weights of all grouped layers together (8-bit).
constexpr int kGroupedWeights = 753664;
constexpr int kInputWeightCount = 8 * 64 * 64;

struct NetworkState {
  // The model's grouped-layer weights, layer after layer, in the order the
  // kernels read them (arrange_grouped); copied once by network_init.
  alignas(64) int8_t arranged[kGroupedWeights];
  // The input layer's 16-bit weights as floats, which the kernels multiply
  // without a conversion each frame.
  alignas(64) float input_weights[kInputWeightCount];
  alignas(64) int8_t codes[1024];
  alignas(64) int8_t trunk[kChannels];  // q(o3), the heads' common input
  alignas(64) float values[1024];
  alignas(64) float projection[kChannels];
  alignas(64) float memory_out[kChannels];
  alignas(64) float history[3][kMemoryTaps][kChannels];
  alignas(64) float block1_memory[kChannels];
  alignas(64) float normalisation[3 * 4 * kChannels];
  uint32_t newest;  // history slot of the newest entry
  uint32_t filled;  // entries so far, at most kMemoryTaps
  uint32_t steps;
};

// Starts an empty history and arranges the model's weights into the state.
void network_init(NetworkState* state, const EnhancerModel& model);

// model must be the one the state was initialised with.
void network_run(NetworkState* state, const EnhancerModel& model,
                 const Kernels& kernels, const float* features,
                 float* speech_mask, float* noise_mask);

}  // namespace enhancer
