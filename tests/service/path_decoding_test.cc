/*
 * Checks how client-sent paths are decoded: percent escapes in either letter case and plus signs
 * become bytes, while a percent not followed by two hex digits is kept as it stands. Then it
 * checks that a decoded path is refused when it is empty or holds any NUL byte.
 */
#include <gtest/gtest.h>

#include "clientlink/path_decoding.h"

TEST(DecodeClientPath, PercentAndPlusDecodingKeepsUtf8AndStrayPercents) {
  struct Case {
    const char* encoded;
    const char* decoded;
  } cases[] = {
      {"C%3A%5Cmeet", "C:\\meet"},
      {"%2Fhome%2Fann%2Fmy+talk", "/home/ann/my talk"},
      {"%2fa%2Fb", "/a/b"},
      {"/tmp/%E4%BC%9A%E8%AE%AE", "/tmp/\xE4\xBC\x9A\xE8\xAE\xAE"},
      {"/tmp/\xE4\xBC\x9A", "/tmp/\xE4\xBC\x9A"},
      {"100%", "100%"},
      {"50%-off", "50%-off"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_client_path(c.encoded), c.decoded) << c.encoded;
  // A %00 escape decodes to a real NUL, so the expected value is built with its length of 3; a
  // plain C string would stop at the NUL.
  EXPECT_EQ(decode_client_path("a%00b"), std::string("a\0b", 3));
}

TEST(IsUsableClientPath, RefusesEmptyPathsAndAnyNul) {
  struct Case {
    std::string decoded;
    bool usable;
  } cases[] = {
      {"/home/ann/my talk", true},
      {"C:\\meet", true},
      {"", false},
      {std::string("/home/ann/victim.txt\0", 21), false},
      {std::string("/home\0/ann", 10), false},
      {std::string("\0", 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_usable_client_path(c.decoded), c.usable) << c.decoded;
  EXPECT_FALSE(is_usable_client_path(decode_client_path("/home/ann/victim.txt%00")));
}
