/*
 * Tests json_depth_within, which tracks nesting of [ and { against a limit. Brackets inside
 * strings do not count, escapes are handled, and the count never drops below zero. Input that ends
 * inside a string or an escape must not break it.
 */
#include "util/json_depth.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    size_t max_depth;
    bool within;
  };
  const Case cases[] = {
      {"flat", R"({"a":1})", 1, true},
      {"one too deep", R"({"a":[1]})", 1, false},
      {"exactly deep enough", R"({"a":[{"b":2}]})", 3, true},
      {"brackets in a string", R"({"a":"[[[[[[[["})", 1, true},
      {"an escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
      {"an escaped backslash ends before the quote", R"({"a":"\\"}[[)", 1, false},
      {"closing brackets do not go below zero", "]]]]}}}[[", 2, true},
      {"1,100 nested [", std::string(1100, '['), 64, false},
      {"a text ending in an escape", "\"\\", 1, true},
      {"empty", "", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.max_depth), c.within) << c.name;
  }
}
