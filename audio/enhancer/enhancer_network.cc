/*
 * Runs the quantised mask network for one two-frame step: the input layer, memory block 1, blocks
 * 2 and 3, then two heads that turn the shared trunk into speech and noise masks. network_init
 * must come first: it zeroes the state, copies the normalisation constants, widens the 16-bit
 * input weights and lays each grouped layer's 8-bit weights into arranged in kGroupedLayers order,
 * the same walk grouped() repeats to find a layer. Stages reuse the values and codes buffers, each
 * reading what the previous quantise left in codes.
 */
#include "audio/enhancer/enhancer_network.h"

#include <cmath>
#include <cstring>

#include "audio/enhancer/enhancer_simd.h"

namespace enhancer {
namespace {

constexpr float kCodeScale = 15.875f;

// Weight divisors of the trained model, layer by layer.
constexpr float kInputDivisor = 8581.9267578125f;
constexpr float kBlock1Divisors[2] = {90.36078f, 83.38245f};
constexpr float kBlockDivisors[2][3] = {{44.940636f, 60.01271f, 65.53900146484375f},
                                        {49.87704f, 60.554603576660156f, 64.52126f}};
constexpr float kHeadDivisors[2][3] = {{84.80050659179688f, 96.5167f, 158.27263f},
                                       {73.8563232421875f, 64.87918f, 151.72437f}};

struct GroupedLayer {
  ModelTableId weights;
  int inputs, outputs, groups;
};

// Every grouped layer, in the order of their arranged weights.
constexpr GroupedLayer kGroupedLayers[] = {
    {kBlock1First, 1024, 256, 8},     {kBlock1Projection, 256, 256, 1},
    {kBlock2First, 256, 1024, 16},    {kBlock3First, 256, 1024, 16},
    {kBlock2Second, 1024, 256, 16},   {kBlock3Second, 1024, 256, 16},
    {kBlock2Projection, 256, 256, 1}, {kBlock3Projection, 256, 256, 1},
    {kHead1First, 256, 512, 4},       {kHead2First, 256, 512, 4},
    {kHead1Second, 512, 512, 4},      {kHead2Second, 512, 512, 4},
    {kHead1Output, 512, 256, 1},      {kHead2Output, 512, 256, 1}};

// Example: block 1's first layer has 1024 × 256 / 8 = 32768 weights, its table's count; the whole
// list totals 753664.
constexpr int weight_count(const GroupedLayer& l) {
  return l.inputs * l.outputs / l.groups;
}

constexpr int all_weights() {
  int n = 0;
  for (const GroupedLayer& l : kGroupedLayers) n += weight_count(l);
  return n;
}
static_assert(all_weights() == kGroupedWeights, "arranged weights' size");

void grouped(const Kernels& k, const NetworkState& s, ModelTableId weights,
             const int8_t* in, float divisor, const float* bias, float* out) {
  // A layer's weights start after those of every layer listed before it, so kBlock1Projection
  // begins at offset 32768; an id missing from the list writes nothing to out.
  const int8_t* arranged = s.arranged;
  for (const GroupedLayer& l : kGroupedLayers) {
    if (l.weights == weights) {
      k.grouped(in, arranged, l.inputs, l.outputs, l.groups,
                kCodeScale * divisor, bias, out);
      return;
    }
    arranged += weight_count(l);
  }
}

// Pushes ReLU(p) into the block's history and returns the tapped sum, oldest
// entry first. Each channel's sum stays in a register over the taps.
ZELPRA_VECTOR_BODY
void memory_body(NetworkState* s, int block, const float* taps, const float* p,
                 float* out) {
  float(*history)[kChannels] = s->history[block];
  for (int c = 0; c < kChannels; ++c) {
    // The ReLU output goes into the slot network_run just advanced, overwriting the oldest entry
    // once the ring is full.
    history[s->newest][c] = p[c] > 0.0f ? p[c] : 0.0f;
  }
  const uint32_t n = s->filled;
  const float* entry[kMemoryTaps];
  const float* tap[kMemoryTaps];
  for (uint32_t i = 0; i < n; ++i) {
    // Entry i is the i-th oldest of the n filled slots, and adding kMemoryTaps keeps the unsigned
    // index from wrapping. Taps are aligned to the table's end, so the newest entry meets the last
    // tap row. Example: on the first run, with newest 0 and n 1, entry 0 is slot 0 and tap 0 is
    // row 20.
    entry[i] = history[(s->newest + kMemoryTaps - (n - 1) + i) % kMemoryTaps];
    tap[i] = taps + (kMemoryTaps - n + i) * kChannels;
  }
  // Sixteen channels per pass, so 16 passes cover 256; each channel adds its taps in the same
  // order in both copies.
  for (int c = 0; c < kChannels; c += 16) {
    // Two named sums, kept in registers across the taps.
    Float8 low = {}, high = {};
    for (uint32_t i = 0; i < n; ++i) {
      Float8 t0, t1, e0, e1;
      std::memcpy(&t0, tap[i] + c, sizeof t0);
      std::memcpy(&t1, tap[i] + c + 8, sizeof t1);
      std::memcpy(&e0, entry[i] + c, sizeof e0);
      std::memcpy(&e1, entry[i] + c + 8, sizeof e1);
      low += t0 * e0;
      high += t1 * e1;
    }
    std::memcpy(out + c, &low, sizeof low);
    std::memcpy(out + c + 8, &high, sizeof high);
  }
}
ZELPRA_AVX2_COPIES(memory,
                   (NetworkState* s, int block, const float* taps,
                    const float* p, float* out),
                   (s, block, taps, p, out))

// (o − mean) / √variance × gain + offset, in place, then q.
ZELPRA_VECTOR_BODY
void normalise_quantise_body(NetworkState* s, const Kernels& k, int block,
                             float* o) {
  // Each block has four rows of kChannels, in the order gain, offset, mean and variance; block 2
  // starts at float 2048 of the 3072.
  const float* gain = s->normalisation + block * 4 * kChannels;
  const float* offset = gain + kChannels;
  const float* mean = offset + kChannels;
  const float* variance = mean + kChannels;
  for (int c = 0; c < kChannels; ++c) {
    o[c] = (o[c] - mean[c]) / std::sqrt(variance[c]) * gain[c] + offset[c];
  }
  k.quantise(o, kChannels, false, s->codes);
}
ZELPRA_AVX2_COPIES(normalise_quantise,
                   (NetworkState* s, const Kernels& k, int block, float* o),
                   (s, k, block, o))

// Blocks 2 and 3 (index 1 and 2): expand, squeeze, project, remember.
ZELPRA_VECTOR_BODY
void inner_block_body(NetworkState* s, const EnhancerModel& m, const Kernels& k,
                      int block) {
  // For each role, the block 2 and block 3 tables sit next to each other in ModelTableId, so
  // adding b picks block 3's table; kBlock1Taps + block lands on kBlock2Taps or kBlock3Taps.
  const int b = block - 1;
  const float* div = kBlockDivisors[b];
  grouped(k, *s, ModelTableId(kBlock2First + b), s->codes, div[0],
          m.floats(ModelTableId(kBlock2FirstBias + b)), s->values);
  k.quantise(s->values, 1024, true, s->codes);
  grouped(k, *s, ModelTableId(kBlock2Second + b), s->codes, div[1], nullptr,
          s->values);
  k.quantise(s->values, 256, false, s->codes);
  grouped(k, *s, ModelTableId(kBlock2Projection + b), s->codes, div[2],
          nullptr, s->projection);
  memory(s, block, m.floats(ModelTableId(kBlock1Taps + block)), s->projection,
         s->memory_out);
  for (int c = 0; c < kChannels; ++c) {
    s->values[c] = s->memory_out[c] + s->projection[c];
    // Block 3 also adds block 1's memory output from this run, which is why block 1 writes into
    // block1_memory rather than memory_out, which block 2 overwrites.
    if (block == 2) s->values[c] += s->block1_memory[c];
  }
  normalise_quantise(s, k, block, s->values);
}
ZELPRA_AVX2_COPIES(inner_block,
                   (NetworkState* s, const EnhancerModel& m, const Kernels& k,
                    int block),
                   (s, m, k, block))

void head(NetworkState* s, const EnhancerModel& m, const Kernels& k, int h,
          float* mask) {
  const float* div = kHeadDivisors[h];
  // The input is trunk, not codes: the first head overwrites codes, so the second head needs the
  // copy taken before either head ran.
  grouped(k, *s, ModelTableId(kHead1First + h), s->trunk, div[0],
          m.floats(ModelTableId(kHead1FirstBias + h)), s->values);
  k.quantise(s->values, 512, true, s->codes);
  grouped(k, *s, ModelTableId(kHead1Second + h), s->codes, div[1],
          m.floats(ModelTableId(kHead1SecondBias + h)), s->values);
  k.quantise(s->values, 512, true, s->codes);
  grouped(k, *s, ModelTableId(kHead1Output + h), s->codes, div[2],
          m.floats(ModelTableId(kHead1OutputBias + h)), s->values);
  for (int i = 0; i < 2 * kBands; ++i) {
    // The logistic function maps each of the 256 outputs, two frames × 128 bands, to a value
    // between 0 and 1.
    mask[i] = 1.0f / (1.0f + std::exp(-s->values[i]));
  }
}

}  // namespace

void network_init(NetworkState* state, const EnhancerModel& model) {
  std::memset(state, 0, sizeof *state);
  std::memcpy(state->normalisation, model.floats(kBlockNormalisation),
              sizeof state->normalisation);
  // The first run advances newest to slot 0 before anything is written.
  state->newest = kMemoryTaps - 1;
  const int16_t* input = model.int16s(kInputWeights);
  for (int i = 0; i < kInputWeightCount; ++i) {
    state->input_weights[i] = static_cast<float>(input[i]);
  }
  int8_t* arranged = state->arranged;
  for (const GroupedLayer& l : kGroupedLayers) {
    arrange_grouped(model.int8s(l.weights), l.inputs, l.outputs, l.groups,
                    arranged);
    arranged += weight_count(l);
  }
}

void network_run(NetworkState* s, const EnhancerModel& m, const Kernels& k,
                 const float* features, float* speech_mask, float* noise_mask) {
  // The slot moves before any block runs, so all three memories write the same slot index this
  // step; filled stops at 21.
  s->newest = (s->newest + 1) % kMemoryTaps;
  if (s->filled < kMemoryTaps) ++s->filled;

  // Both frames use the same 8 × 64 × 64 weights, and each fills its own 512 entries of values, so
  // quantise sees one vector of 1024.
  for (int frame = 0; frame < 2; ++frame) {
    k.input_layer(features + frame * kFeatures, s->input_weights,
                  kInputDivisor, m.floats(kInputBias),
                  s->values + frame * kFeatures);
  }
  k.quantise(s->values, 1024, true, s->codes);

  grouped(k, *s, kBlock1First, s->codes, kBlock1Divisors[0], nullptr,
          s->values);
  k.quantise(s->values, 256, false, s->codes);
  grouped(k, *s, kBlock1Projection, s->codes, kBlock1Divisors[1], nullptr,
          s->projection);
  memory(s, 0, m.floats(kBlock1Taps), s->projection, s->block1_memory);
  for (int c = 0; c < kChannels; ++c) {
    s->values[c] = s->block1_memory[c] + s->projection[c];
  }
  normalise_quantise(s, k, 0, s->values);

  inner_block(s, m, k, 1);
  inner_block(s, m, k, 2);
  std::memcpy(s->trunk, s->codes, sizeof s->trunk);

  head(s, m, k, 0, speech_mask);
  head(s, m, k, 1, noise_mask);
  ++s->steps;
}

}  // namespace enhancer
