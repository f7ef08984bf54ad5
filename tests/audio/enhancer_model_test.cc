/*
 * Checks the enhancer model code: the built-in model matches the committed file table by table,
 * neutral tables keep their numeric rules, parsing refuses damaged or misaligned data and wrong
 * sizes, and loading reads a file into caller storage that the model's tables then point into.
 */
#include "audio/enhancer/enhancer_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "tests/audio/test_models.h"
#include "tests/support/temp_folder.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

// The embedded default is the committed model file, byte for byte: the
// build assembles that file (and again when it changes).
TEST(EnhancerModel, DefaultIsTheCommittedModelFile) {
  std::vector<uint32_t> storage;
  EnhancerModel committed;
  std::string error;
  // The path comes from the build, so this fails whenever the embedded tables and the committed
  // file drift apart.
  ASSERT_TRUE(enhancer_model_load(ZELPRA_COMMITTED_ENHANCER_MODEL, &storage, &committed, &error))
      << error;
  const EnhancerModel& builtin = enhancer_default_model();
  for (int id = 0; id < kModelTableCount; ++id) {
    const ModelTableLayout& t = kEnhancerModelTables[id];
    EXPECT_EQ(std::memcmp(builtin.table[id], committed.table[id],
                          t.count * model_element_bytes(t.element)),
              0)
        << t.name;
  }
}

TEST(EnhancerModel, NeutralTablesFollowTheirRules) {
  const EnhancerModel& m = neutral_enhancer_model();
  for (int n = 0; n < 512; ++n) {
    // For n = 0 this gives sin(pi/514); at n = 256 it gives sin(257pi/514) = sin(pi/2) = 1, the
    // peak. The tolerance allows for float rounding.
    EXPECT_NEAR(m.floats(kWindow)[n], std::sin(M_PI * (n + 1) / 514.0), 6e-7) << n;
  }
  // Position of a bin on the band scale: lo[k] + f[k], lo[k] = index − 1.
  struct Point {
    int bin;
    double band;
  } points[] = {{1, 1.839}, {10, 18.103}, {100, 95.814}, {255, 126.879}};
  for (const Point& p : points) {
    // For bin 10, an index of 19 with a fraction near 0.103 gives 18 + 0.103 = 18.103. The
    // fraction must lie in [0, 1), as the rejected cases below show.
    const double at = m.int32s(kBandIndex)[p.bin] - 1 + m.floats(kBandFraction)[p.bin];
    EXPECT_NEAR(at, p.band, 0.01) << p.bin;
  }
  // Positions must rise strictly from bin to bin.
  for (int k = 1; k < 256; ++k) {
    const double here = m.int32s(kBandIndex)[k] + m.floats(kBandFraction)[k];
    const double before = m.int32s(kBandIndex)[k - 1] + m.floats(kBandFraction)[k - 1];
    EXPECT_GT(here, before) << k;
  }
  for (int k = 0; k < 256; ++k) {
    // The neutral transfer is 1 + 0i for every bin.
    EXPECT_EQ(m.floats(kTransferReal)[k], 1.0f);
    EXPECT_EQ(m.floats(kTransferImag)[k], 0.0f);
  }
}

TEST(EnhancerModel, RejectsBrokenData) {
  const ModelBuilder good = neutral_model();
  const size_t size = good.size();
  EnhancerModel model;
  ASSERT_TRUE(enhancer_model_parse(good.bytes().data(), size, &model));

  struct Case {
    const char* what;
    void (*spoil)(ModelBuilder*);
  } cases[] = {
      {"band index 0", [](ModelBuilder* m) { m->int32s(kBandIndex)[3] = 0; }},
      {"band index 128", [](ModelBuilder* m) { m->int32s(kBandIndex)[200] = 128; }},
      {"fraction 1", [](ModelBuilder* m) { m->floats(kBandFraction)[5] = 1.0f; }},
      {"negative fraction", [](ModelBuilder* m) { m->floats(kBandFraction)[5] = -0.1f; }},
      {"fraction NaN", [](ModelBuilder* m) { m->floats(kBandFraction)[5] = NAN; }},
  };
  for (const Case& c : cases) {
    ModelBuilder bad = neutral_model();
    c.spoil(&bad);
    EXPECT_FALSE(enhancer_model_parse(bad.bytes().data(), size, &model)) << c.what;
  }
  // The header is four 32-bit words, the 16 bytes before the window table; flipping bit 4 of any
  // of them must be refused.
  for (int word = 0; word < 4; ++word) {
    std::vector<uint32_t> bad = good.bytes();
    bad[word] ^= 0x10;
    EXPECT_FALSE(enhancer_model_parse(bad.data(), size, &model)) << "header word " << word;
  }
  // One word short and one word long are both refused, so only the exact size is accepted.
  EXPECT_FALSE(enhancer_model_parse(good.bytes().data(), size - 4, &model));
  std::vector<uint32_t> longer = good.bytes();
  longer.push_back(0);
  EXPECT_FALSE(enhancer_model_parse(longer.data(), size + 4, &model));
  // Starting one byte into the longer buffer keeps all size bytes inside it, so the refusal comes
  // from the misalignment alone.
  const uint8_t* unaligned = reinterpret_cast<const uint8_t*>(longer.data()) + 1;
  EXPECT_FALSE(enhancer_model_parse(unaligned, size, &model));
}

TEST(EnhancerModel, LoadsAFileTheGeneratorWrote) {
  TempFolder folder;
  const std::string path = folder.path() + "/model.bin";
  const ModelBuilder written = random_model(3);
  ASSERT_TRUE(written.write(path));

  std::vector<uint32_t> storage;
  EnhancerModel model;
  std::string error;
  ASSERT_TRUE(enhancer_model_load(path, &storage, &model, &error)) << error;
  // The loaded words equal the written ones, and the window table points 16 bytes into storage,
  // just past the header.
  EXPECT_EQ(storage, written.bytes());
  EXPECT_EQ(model.table[kWindow], static_cast<const void*>(
                                      reinterpret_cast<const uint8_t*>(storage.data()) + 16));

  EXPECT_FALSE(enhancer_model_load(folder.path() + "/absent.bin", &storage, &model, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // The file is replaced by a 5-byte file, so the size check fails instead of the open.
  std::ofstream(path, std::ios::binary) << "short";
  EXPECT_FALSE(enhancer_model_load(path, &storage, &model, &error));
  EXPECT_NE(error.find("wrong size"), std::string::npos);
}

}  // namespace
