/*
 * Milliseconds of CLOCK_MONOTONIC from an unspecified start, kept in 32 bits so the count wraps
 * after 2^32 ms, about 49.7 days.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

uint32_t time_get_time() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace platform
