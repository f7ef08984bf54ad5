#include "audio/gap_tracker.h"

namespace {

// `later` - `earlier` on the wrapping clock, 0 when `later` is not later.
uint32_t elapsed(uint32_t earlier, uint32_t later) {
  const auto difference = static_cast<int32_t>(later - earlier);
  return difference > 0 ? static_cast<uint32_t>(difference) : 0;
}

}  // namespace

void GapTracker::restart(uint32_t now) {
  last_audio_ = now;
  in_gap_ = false;
}

uint32_t GapTracker::on_audio(uint32_t now, uint32_t arrived_ms) {
  uint32_t owed = 0;
  if (in_gap_) {
    // The audio that ends the gap began arriving `arrived_ms` ago.
    owed = elapsed(covered_until_, now - arrived_ms);
    in_gap_ = false;
  }
  last_audio_ = now;
  return owed;
}

uint32_t GapTracker::on_nothing(uint32_t now) {
  if (!in_gap_) {
    if (elapsed(last_audio_, now) < threshold_ms_) return 0;
    in_gap_ = true;
    covered_until_ = last_audio_;
  }
  const uint32_t owed = elapsed(covered_until_, now);
  covered_until_ += owed;
  return owed;
}
