#include "tools/pensim/pen_update.h"

#include <gtest/gtest.h>

#include "tools/pensim/file_store.h"

namespace pensim {
namespace {

StoreEntry file(const std::string& name) { return {true, kFileAttribute, name, 10}; }

TEST(PensimUpdate, TheNewImageIsTheOtaFileWithTheInstalledPrefix) {
  const std::vector<StoreEntry> ota = {file("MB_2.0.bin"), file("MS_1.0.1.bin"),
                                       file("MS_1.0.3.bin"), file("SS_1.0.1.bin"),
                                       {true, kFolderAttribute, "SB_9.bin", 0}, file("X")};
  struct Case {
    const char* installed;
    const char* expected;
  } cases[] = {
      {"MS_1.0.0.bin", "MS_1.0.3.bin"},  // the last of two in name order
      {"SS_0.9.bin", "SS_1.0.1.bin"},
      {"MB_1.0.0.bin", "MB_2.0.bin"},
      {"SB_1.0.0.bin", "SB_1.0.0.bin"},  // a folder is no image
      {"M_1.bin", "M_1.bin"},            // "MS_..." does not start with "M_"
      {"X", "X"},
  };
  for (const Case& c : cases) EXPECT_EQ(updated_image_name(c.installed, ota), c.expected) << c.installed;
  EXPECT_EQ(updated_image_name("MS_1.0.0.bin", {}), "MS_1.0.0.bin");
}

}  // namespace
}  // namespace pensim
