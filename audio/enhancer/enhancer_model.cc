/*
 * Describes the model file as a fixed list of typed tables, derives the exact file size from that
 * list, and turns a file's bytes into an EnhancerModel of per-table pointers. enhancer_model_load
 * reads the whole file into a uint32_t vector, which gives the 4-byte alignment
 * enhancer_model_parse demands. Parse checks the header and the band map before pointing the views
 * into those bytes. The model keeps no copy, so its pointers stay valid only while the parsed
 * bytes live; that is why load hands the buffer back through *storage.
 */
#include "audio/enhancer/enhancer_model.h"

#include <cmath>
#include <cstring>
#include <fstream>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "model files are read in place and are little-endian");

namespace {
constexpr ModelElement F = ModelElement::kFloat;
constexpr ModelElement I8 = ModelElement::kInt8;
}  // namespace

// Indexed by ModelTableId, so entries must keep the enum's order, which is also their order in the
// file; the counts add up to 926720 payload bytes, 926736 with the header.
const ModelTableLayout kEnhancerModelTables[kModelTableCount] = {
    {"window", F, 512},
    {"feature mean", F, 512},
    {"feature scale", F, 512},
    {"band index", ModelElement::kInt32, 256},
    {"band fraction", F, 256},
    {"transfer function real", F, 256},
    {"transfer function imaginary", F, 256},
    {"input layer weights", ModelElement::kInt16, 32768},
    {"input layer bias", F, 512},
    {"block 1 first layer", I8, 32768},
    {"block 1 projection", I8, 65536},
    {"block 1 memory taps", F, 5376},
    {"block 2 memory taps", F, 5376},
    {"block 3 memory taps", F, 5376},
    {"block 2 first layer", I8, 16384},
    {"block 3 first layer", I8, 16384},
    {"block 2 first-layer bias", F, 1024},
    {"block 3 first-layer bias", F, 1024},
    {"block 2 second layer", I8, 16384},
    {"block 3 second layer", I8, 16384},
    {"block 2 projection", I8, 65536},
    {"block 3 projection", I8, 65536},
    {"block normalisation", F, 3072},
    {"head 1 first layer", I8, 32768},
    {"head 2 first layer", I8, 32768},
    {"head 1 first-layer bias", F, 512},
    {"head 2 first-layer bias", F, 512},
    {"head 1 second layer", I8, 65536},
    {"head 2 second layer", I8, 65536},
    {"head 1 second-layer bias", F, 512},
    {"head 2 second-layer bias", F, 512},
    {"head 1 output layer", I8, 131072},
    {"head 2 output layer", I8, 131072},
    {"head 1 output bias", F, 256},
    {"head 2 output bias", F, 256},
};

size_t model_element_bytes(ModelElement element) {
  switch (element) {
    case ModelElement::kFloat:
    case ModelElement::kInt32:
      return 4;
    case ModelElement::kInt16:
      return 2;
    case ModelElement::kInt8:
      return 1;
  }
  return 0;
}

size_t enhancer_model_file_bytes() {
  size_t bytes = kModelHeaderBytes;
  for (const ModelTableLayout& t : kEnhancerModelTables) {
    bytes += t.count * model_element_bytes(t.element);
  }
  return bytes;
}

namespace {

// The band map is used as an index; a bad one would read and write outside
// the band arrays.
bool band_map_fits(const EnhancerModel& model) {
  const int32_t* index = model.int32s(kBandIndex);
  const float* fraction = model.floats(kBandFraction);
  for (uint32_t k = 0; k < kEnhancerModelTables[kBandIndex].count; ++k) {
    // Both tests are written so that a NaN fraction fails: every comparison with NaN is false, so
    // the negated conjunction rejects it.
    if (index[k] < 1 || index[k] > 127) return false;
    if (!(fraction[k] >= 0.0f && fraction[k] < 1.0f)) return false;
  }
  return true;
}

}  // namespace

bool enhancer_model_parse(const void* data, size_t size, EnhancerModel* model) {
  if (data == nullptr || model == nullptr) return false;
  // Each table pointer is later cast to its element type, so the base must be 4-byte aligned;
  // every table size is a multiple of four, so each table start inherits that alignment.
  if (reinterpret_cast<uintptr_t>(data) % 4 != 0) return false;
  if (size != enhancer_model_file_bytes()) return false;
  uint32_t header[4];
  std::memcpy(header, data, sizeof header);
  // header[2] must equal the payload size, 926720 for this layout, and the fourth word must be
  // zero.
  if (header[0] != kModelMagic || header[1] != kModelVersion ||
      header[2] != size - kModelHeaderBytes || header[3] != 0) {
    return false;
  }
  // Built in a local and copied out only after every check, so *model is left untouched on any
  // failure.
  EnhancerModel parsed;
  const uint8_t* at = static_cast<const uint8_t*>(data) + kModelHeaderBytes;
  for (int id = 0; id < kModelTableCount; ++id) {
    parsed.table[id] = at;
    at += kEnhancerModelTables[id].count *
          model_element_bytes(kEnhancerModelTables[id].element);
  }
  if (!band_map_fits(parsed)) return false;
  *model = parsed;
  return true;
}

bool enhancer_model_load(const std::string& path, std::vector<uint32_t>* storage,
                         EnhancerModel* model, std::string* error) {
  // Opening with ate positions the stream at the end, so tellg reports the file size; a failed
  // tellg gives -1, which then fails the size test.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size != static_cast<std::streamoff>(enhancer_model_file_bytes())) {
    *error = path + ": not an enhancer model (wrong size)";
    return false;
  }
  // uint32_t elements give the buffer the 4-byte alignment parse requires; the expected size is a
  // multiple of four, so size / 4 loses nothing.
  std::vector<uint32_t> bytes(static_cast<size_t>(size) / 4);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *error = "cannot read " + path;
    return false;
  }
  EnhancerModel parsed;
  if (!enhancer_model_parse(bytes.data(), static_cast<size_t>(size), &parsed)) {
    *error = path + ": not an enhancer model (bad header or band map)";
    return false;
  }
  *storage = std::move(bytes);
  *model = parsed;  // the vector's buffer moved with it, so the views stay valid
  return true;
}
