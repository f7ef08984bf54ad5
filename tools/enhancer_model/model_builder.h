#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/enhancer/enhancer_model.h"

// Builds enhancer model files: every table starts at zero and is filled
// through typed views; bytes() gives the file with its header.
class ModelBuilder {
 public:
  ModelBuilder();

  // Null when the table holds another element type.
  float* floats(ModelTableId id) {
    return reinterpret_cast<float*>(view(id, ModelElement::kFloat));
  }
  int32_t* int32s(ModelTableId id) {
    return reinterpret_cast<int32_t*>(view(id, ModelElement::kInt32));
  }
  int16_t* int16s(ModelTableId id) {
    return reinterpret_cast<int16_t*>(view(id, ModelElement::kInt16));
  }
  int8_t* int8s(ModelTableId id) {
    return reinterpret_cast<int8_t*>(view(id, ModelElement::kInt8));
  }
  uint32_t count(ModelTableId id) const { return kEnhancerModelTables[id].count; }

  // The whole file, 4-byte aligned in memory so it parses in place.
  const std::vector<uint32_t>& bytes() const { return file_; }
  size_t size() const { return enhancer_model_file_bytes(); }
  bool write(const std::string& path) const;

 private:
  uint8_t* view(ModelTableId id, ModelElement element);

  std::vector<uint32_t> file_;
  size_t offset_[kModelTableCount];
};

// Position of FFT bin k (16 kHz, 512 points) on the 128-band warped scale:
// a Bark-like curve scaled to the bands (bin 1 → 1.839, 10 → 18.103,
// 100 → 95.814, 255 → 126.879 within 0.005).
double warped_band(int bin);

// Window, band map, H = 1, unit feature scaling and normalisation, and all
// weights zero with output biases that hold the speech mask at 1 and the
// noise mask at 0: the enhancer then passes the adaptive beam through.
ModelBuilder neutral_model();

// Neutral tables (window, band map, normalisation) with random H, feature
// scaling, weights, biases and taps, scaled so activations span the
// quantiser's range rather than sitting at its limits. For tests.
ModelBuilder random_model(uint32_t seed);
