#pragma once
#include <cstdint>

namespace platform {

// A moment of the local wall clock, as people read it.
struct LocalTime {
  int year = 0;    // e.g. 2026
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60
  int millisecond = 0;
};

}  // namespace platform
