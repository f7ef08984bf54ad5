/*
 * Checks version_of, which keeps the text after the last underscore and drops one trailing ".bin",
 * and compare_versions, which compares those parts as byte strings rather than as numbers.
 */
#include <gtest/gtest.h>

#include "device/firmware/firmware_versions.h"

TEST(FirmwareVersions, VersionOfTakesTheTextAfterTheLastUnderscoreWithoutBin) {
  struct Case {
    const char* name;
    const char* version;
  } cases[] = {
      {"XX_1.0.7.bin", "1.0.7"}, {"1.0.7", "1.0.7"},       {"A_B_2.3.bin", "2.3"},
      {"MS_1.2", "1.2"},         {".bin", ".bin"},         {"X_.bin", ".bin"},
      {"X_1.bin", "1"},          {"X_bin", "bin"},         {"", ""},
      {"X_1.0.bin.old", "1.0.bin"},
  };
  // "X_1.0.bin.old" keeps "1.0.bin", because only a final ".bin" is stripped.
  for (const Case& c : cases) EXPECT_EQ(version_of(c.name), c.version) << c.name;
}

TEST(FirmwareVersions, CompareIsTextualOnTheVersionParts) {
  EXPECT_GT(compare_versions("A_1.3.bin", "B_1.2.bin"), 0);
  EXPECT_LT(compare_versions("A_1.10.bin", "B_1.9.bin"), 0);  // textual, not numeric
  EXPECT_EQ(compare_versions("A_1.3.bin", "1.3"), 0);
  // "0" against "0.9": a version that is a strict prefix of the other compares as smaller.
  EXPECT_LT(compare_versions("0", "C_0.9.bin"), 0);
  EXPECT_GT(compare_versions("X_\xC3\xA9.bin", "X_z.bin"), 0);  // unsigned bytes
}
