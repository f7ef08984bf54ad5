#include "device/write_turns.h"

WriteTurns::WriteTurns(size_t max_waiting, std::chrono::milliseconds stuck_after)
    : max_waiting_(max_waiting), stuck_after_(stuck_after) {}

WriteTurns::Outcome WriteTurns::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t in_line = next_place_ - serving_ - given_up_.size();
  if (in_line > max_waiting_) return kFull;  // the holder and max_waiting_ others
  const uint64_t place = next_place_++;
  for (;;) {
    if (serving_ == place && !held_) {
      held_ = true;
      held_since_ = Clock::now();
      return kGranted;
    }
    // Woken at every hand-over; otherwise, once the holder has held long
    // enough to count as stuck.
    const Clock::time_point deadline = (held_ ? held_since_ : Clock::now()) + stuck_after_;
    changed_.wait_until(lock, deadline);
    if (held_ && Clock::now() - held_since_ >= stuck_after_) {
      given_up_.insert(place);
      return kStuck;
    }
  }
}

void WriteTurns::give_back() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = false;
  advance();
  changed_.notify_all();
}

// To the next place whose writer still waits.
void WriteTurns::advance() {
  ++serving_;
  while (given_up_.erase(serving_) > 0) ++serving_;
}
