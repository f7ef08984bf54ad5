#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

// Turns at the dongle's one write path, first come first served: a writer
// waits while those before it write, so a burst of commands is written in
// order instead of failing in a race for a lock. At most `max_waiting`
// writers wait; one more is refused at once. A writer that has held its
// turn for `stuck_after` (a write that does not return) is stuck: whoever
// waits is told so instead of waiting on, and gives up its place.
// Safe from any thread.
class WriteTurns {
 public:
  enum Outcome { kGranted, kFull, kStuck };

  WriteTurns(size_t max_waiting, std::chrono::milliseconds stuck_after);

  // Blocks until it is the caller's turn (kGranted: give_back must follow),
  // or returns kFull or kStuck at once or when that shows.
  Outcome take();
  void give_back();

 private:
  using Clock = std::chrono::steady_clock;
  void advance();

  const size_t max_waiting_;
  const std::chrono::milliseconds stuck_after_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_place_ = 0;   // the next writer's place in line
  uint64_t serving_ = 0;      // the place whose writer holds or takes the turn
  bool held_ = false;
  Clock::time_point held_since_;
  std::set<uint64_t> given_up_;  // places of waiters that left the line
};
