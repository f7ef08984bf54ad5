#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The enhancer's model data: every constant table the enhancer reads.
//
// File format (little-endian): a 16-byte header — magic "ZEMD", format
// version 1 (u32), payload bytes (u32), zero (u32) — then the tables of
// kEnhancerModelTables in that order, packed without gaps. Every table holds
// a multiple of four bytes, so each starts 4-byte aligned.

enum class ModelElement : uint8_t { kFloat, kInt32, kInt16, kInt8 };

enum ModelTableId : int {
  kWindow,
  kFeatureMean,
  kFeatureScale,
  kBandIndex,
  kBandFraction,
  kTransferReal,
  kTransferImag,
  kInputWeights,
  kInputBias,
  kBlock1First,
  kBlock1Projection,
  kBlock1Taps,
  kBlock2Taps,
  kBlock3Taps,
  kBlock2First,
  kBlock3First,
  kBlock2FirstBias,
  kBlock3FirstBias,
  kBlock2Second,
  kBlock3Second,
  kBlock2Projection,
  kBlock3Projection,
  kBlockNormalisation,
  kHead1First,
  kHead2First,
  kHead1FirstBias,
  kHead2FirstBias,
  kHead1Second,
  kHead2Second,
  kHead1SecondBias,
  kHead2SecondBias,
  kHead1Output,
  kHead2Output,
  kHead1OutputBias,
  kHead2OutputBias,
  kModelTableCount
};

struct ModelTableLayout {
  const char* name;
  ModelElement element;
  uint32_t count;
};

extern const ModelTableLayout kEnhancerModelTables[kModelTableCount];

constexpr uint32_t kModelMagic = 0x444d455a;  // "ZEMD" read little-endian
constexpr uint32_t kModelVersion = 1;
constexpr size_t kModelHeaderBytes = 16;

size_t model_element_bytes(ModelElement element);
// Header plus every table.
size_t enhancer_model_file_bytes();

// Views of the tables; the bytes belong to whoever parsed them.
struct EnhancerModel {
  const void* table[kModelTableCount] = {};

  const float* floats(ModelTableId id) const {
    return static_cast<const float*>(table[id]);
  }
  const int32_t* int32s(ModelTableId id) const {
    return static_cast<const int32_t*>(table[id]);
  }
  const int16_t* int16s(ModelTableId id) const {
    return static_cast<const int16_t*>(table[id]);
  }
  const int8_t* int8s(ModelTableId id) const {
    return static_cast<const int8_t*>(table[id]);
  }
};

// Points *model at the tables inside data, which must be 4-byte aligned and
// outlive the model. Rejects a wrong header or size and a band map that would
// reach outside the 128 bands (index 1 … 127, fraction in [0, 1)).
bool enhancer_model_parse(const void* data, size_t size, EnhancerModel* model);

// Reads a model file into *storage and parses it. On failure returns false
// with a reason in *error.
bool enhancer_model_load(const std::string& path, std::vector<uint32_t>* storage,
                         EnhancerModel* model, std::string* error);

// The neutral model built into the program (see README).
const EnhancerModel& enhancer_default_model();
