/*
 * Builds enhancer model files in memory. The constructor sizes a zeroed buffer of 32-bit words to
 * the whole file, writes the three header words, and records each table's byte offset in table
 * order. The typed views check the element type and return pointers into that buffer.
 * neutral_model and random_model both start from fill_common's window, band map and unit scales,
 * then fill the remaining tables through those views. write dumps the buffer unchanged.
 */
#include "tools/enhancer_model/model_builder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

// Holding the file as 32-bit words keeps it 4-byte aligned.
ModelBuilder::ModelBuilder() : file_(enhancer_model_file_bytes() / 4, 0u) {
  file_[0] = kModelMagic;
  file_[1] = kModelVersion;
  // The third header word is the byte count that follows the header.
  file_[2] = static_cast<uint32_t>(enhancer_model_file_bytes() - kModelHeaderBytes);
  size_t at = kModelHeaderBytes;
  for (int id = 0; id < kModelTableCount; ++id) {
    // Offsets add each table's count × element size, so the tables lie back to back in
    // kEnhancerModelTables order.
    offset_[id] = at;
    at += kEnhancerModelTables[id].count *
          model_element_bytes(kEnhancerModelTables[id].element);
  }
}

uint8_t* ModelBuilder::view(ModelTableId id, ModelElement element) {
  // A mismatched type gives null, which lets callers probe a table's type by trying each view in
  // turn.
  if (kEnhancerModelTables[id].element != element) return nullptr;
  return reinterpret_cast<uint8_t*>(file_.data()) + offset_[id];
}

bool ModelBuilder::write(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(file_.data(), 1, size(), f) == size();
  // The file is closed even when the write fell short, and success needs both.
  return std::fclose(f) == 0 && ok;
}

double warped_band(int bin) {
  // Bins are 16000 / 512 = 31.25 Hz apart, so bin 10 is 312.5 Hz.
  const double hz = bin * 16000.0 / 512.0;
  const double bark = 13.0 * std::atan(0.00073 * hz) +
                      3.4 * std::atan((hz / 9000.0) * (hz / 9000.0));
  // Stretches the Bark value onto the 128-band scale. For example, bin 255 maps to about 126.879.
  return 6.198797961161771 * bark;
}

namespace {

void fill_common(ModelBuilder* m) {
  float* window = m->floats(kWindow);
  for (int n = 0; n < 512; ++n) {
    // A sine window over 512 points using (n + 1) / 514, so neither end is zero. Values are
    // rounded to six decimals.
    const double w = std::sin(M_PI * (n + 1) / 514.0);
    window[n] = static_cast<float>(std::round(w * 1e6) / 1e6);
  }
  int32_t* index = m->int32s(kBandIndex);
  float* fraction = m->floats(kBandFraction);
  for (int k = 0; k < 256; ++k) {
    const double p = warped_band(k);
    int lo = static_cast<int>(std::floor(p));
    // For bin 10, p = 18.103, so lo = 18, index = 19 and fraction = 0.103. Clamping lo keeps the
    // index at most 127.
    if (lo > 126) lo = 126;
    float f = static_cast<float>(p - lo);
    // Once lo has been clamped, p above 127 would give a fraction of 1 or more. nextafter keeps it
    // just below 1.
    if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
    index[k] = lo + 1;
    fraction[k] = f;
  }
  float* scale = m->floats(kFeatureScale);
  for (uint32_t i = 0; i < m->count(kFeatureScale); ++i) scale[i] = 1.0f;
  float* transfer = m->floats(kTransferReal);
  for (uint32_t k = 0; k < m->count(kTransferReal); ++k) transfer[k] = 1.0f;
  float* norm = m->floats(kBlockNormalisation);  // gain, offset, mean, variance
  for (int block = 0; block < 3; ++block) {
    for (int c = 0; c < 256; ++c) {
      // Each block holds 1024 floats: gain at 0–255, offset at 256, mean at 512, variance at 768.
      // Gain and variance become 1, while offset and mean stay at zero.
      norm[block * 1024 + c] = 1.0f;
      norm[block * 1024 + 768 + c] = 1.0f;
    }
  }
}

}  // namespace

ModelBuilder neutral_model() {
  ModelBuilder m;
  fill_common(&m);
  // A logit of ±30 rounds to exactly 1 and to 1e-13 in float, so the gain
  // is exactly 1.
  for (uint32_t i = 0; i < m.count(kHead1OutputBias); ++i) {
    m.floats(kHead1OutputBias)[i] = 30.0f;
    m.floats(kHead2OutputBias)[i] = -30.0f;
  }
  return m;
}

ModelBuilder random_model(uint32_t seed) {
  ModelBuilder m;
  fill_common(&m);
  // A given seed always produces the same model.
  std::mt19937 rng(seed);
  auto uniform = [&rng](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  };
  // Features are logs of powers near 20 … 40 and phases; centre and shrink
  // them to the order of one.
  for (uint32_t i = 0; i < m.count(kFeatureMean); ++i) {
    // Features 128–255 are the phases, which get mean 0. The rest are log powers.
    const bool phase = i >= 128 && i < 256;
    m.floats(kFeatureMean)[i] = phase ? 0.0f : uniform(20.0f, 30.0f);
    m.floats(kFeatureScale)[i] = uniform(0.1f, 0.5f);
  }
  for (uint32_t k = 0; k < 256; ++k) {
    m.floats(kTransferReal)[k] = uniform(0.5f, 1.5f);
    m.floats(kTransferImag)[k] = uniform(-0.5f, 0.5f);
  }
  // Weight ranges chosen so a layer's sums land within a few units.
  for (uint32_t i = 0; i < m.count(kInputWeights); ++i) {
    // The float draw is truncated toward zero into int16.
    m.int16s(kInputWeights)[i] = static_cast<int16_t>(uniform(-4000, 4000));
  }
  const ModelTableId int8_tables[] = {
      kBlock1First,  kBlock1Projection, kBlock2First, kBlock3First,
      kBlock2Second, kBlock3Second,     kBlock2Projection, kBlock3Projection,
      kHead1First,   kHead2First,       kHead1Second, kHead2Second,
      kHead1Output,  kHead2Output};
  for (ModelTableId id : int8_tables) {
    // The heads' output layers sum 512 inputs; smaller weights keep the
    // masks off the sigmoid's flat ends.
    const long shrink = id == kHead1Output || id == kHead2Output ? 12 : 4;
    for (uint32_t i = 0; i < m.count(id); ++i) {
      m.int8s(id)[i] = static_cast<int8_t>(std::lround(uniform(-128.0f, 127.0f)) / shrink);
    }
  }
  const ModelTableId float_tables[] = {
      kInputBias,      kBlock2FirstBias, kBlock3FirstBias, kHead1FirstBias,
      kHead2FirstBias, kHead1SecondBias, kHead2SecondBias, kHead1OutputBias,
      kHead2OutputBias};
  for (ModelTableId id : float_tables) {
    for (uint32_t i = 0; i < m.count(id); ++i) m.floats(id)[i] = uniform(-1.0f, 1.0f);
  }
  for (ModelTableId id : {kBlock1Taps, kBlock2Taps, kBlock3Taps}) {
    for (uint32_t i = 0; i < m.count(id); ++i) m.floats(id)[i] = uniform(-0.2f, 0.2f);
  }
  float* norm = m.floats(kBlockNormalisation);
  for (int block = 0; block < 3; ++block) {
    for (int c = 0; c < 256; ++c) {
      norm[block * 1024 + c] = uniform(0.5f, 2.0f);
      norm[block * 1024 + 256 + c] = uniform(-0.5f, 0.5f);
      norm[block * 1024 + 512 + c] = uniform(-0.5f, 0.5f);
      // Variances are drawn from 0.5…4, so they stay positive.
      norm[block * 1024 + 768 + c] = uniform(0.5f, 4.0f);
    }
  }
  return m;
}
