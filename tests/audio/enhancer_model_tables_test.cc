/*
 * Checks read_model_tables, which assembles a model from one raw file per table in a folder.
 * write_tables lays the tables out as they follow the header in a model's bytes, so a round trip
 * must give identical bytes. Spoiled, short or missing tables must make the read fail with a
 * non-empty error.
 */
#include "tools/enhancer_model/model_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <limits>

#include "tests/support/temp_folder.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

// Writes every table of model to dir, one raw file each, as training does.
void write_tables(const ModelBuilder& model, const std::string& dir) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(model.bytes().data());
  // Tables follow the header in id order, each taking count times element size bytes, so at
  // advances by that size after every table.
  size_t at = kModelHeaderBytes;
  for (int id = 0; id < kModelTableCount; ++id) {
    const ModelTableLayout& t = kEnhancerModelTables[id];
    const size_t size = t.count * model_element_bytes(t.element);
    std::ofstream(dir + "/" + table_file_name(ModelTableId(id)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes + at), static_cast<std::streamsize>(size));
    at += size;
  }
}

TEST(EnhancerModelTables, TablesFromAFolderMakeTheSameFile) {
  TempFolder dir;
  const ModelBuilder random = random_model(5);
  write_tables(random, dir.path());
  ModelBuilder read;
  std::string error;
  ASSERT_TRUE(read_model_tables(dir.path(), &read, &error)) << error;
  EXPECT_EQ(read.bytes(), random.bytes());
  EXPECT_EQ(table_file_name(kBlock2FirstBias), "block_2_first_layer_bias.bin");
}

// Each spoils one table of a good model; the folder must be refused.
TEST(EnhancerModelTables, RefusesMissingShortAndImpossibleTables) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::function<void(ModelBuilder*)> spoil;
    // When set, the taps file is replaced after writing instead of spoiling the builder.
    bool truncate_taps;
  } cases[] = {
      {"short table", [](ModelBuilder*) {}, true},
      {"NaN bias", [nan](ModelBuilder* m) { m->floats(kHead1OutputBias)[3] = nan; }, false},
      {"zero variance", [](ModelBuilder* m) { m->floats(kBlockNormalisation)[2048 + 768] = 0; }, false},
      {"band past the end", [](ModelBuilder* m) { m->int32s(kBandIndex)[255] = 128; }, false},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    ModelBuilder model = random_model(6);
    // The spoiled values still fit their tables, so only the reader's validity checks can catch
    // them.
    c.spoil(&model);
    write_tables(model, dir.path());
    if (c.truncate_taps) {
      // The stream truncates the full taps file, leaving just 4 bytes.
      std::ofstream(dir.path() + "/" + table_file_name(kBlock3Taps), std::ios::binary).write("abcd", 4);
    }
    ModelBuilder read;
    std::string error;
    EXPECT_FALSE(read_model_tables(dir.path(), &read, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A folder with no table files must be refused as well.
  TempFolder empty;
  ModelBuilder read;
  std::string error;
  EXPECT_FALSE(read_model_tables(empty.path(), &read, &error));
}

}  // namespace
