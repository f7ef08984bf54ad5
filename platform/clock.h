#pragma once
#include <cstdint>

namespace platform {

// Milliseconds on a monotonic clock, wrapping at 2^32 like the multimedia
// clock the start times and durations sent to the client are taken from.
// Safe from any thread.
uint32_t time_get_time();

}  // namespace platform
