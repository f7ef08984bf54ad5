/*
 * Counts bracket nesting in one pass and skips string contents. For "[[1]]" with max_depth 1, the
 * second "[" raises the depth to 2 and fails the check.
 */
#include "util/json_depth.h"

bool json_depth_within(const char* begin, const char* end, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (const char* p = begin; p != end; ++p) {
    const char c = *p;
    if (in_string) {
      if (c == '\\') {
        if (++p == end) break;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}
