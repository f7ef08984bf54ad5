#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// Delayed and periodic actions of the pointer tools, run one after another
// on one worker thread of the scheduler's own, on a monotonic clock.
//
// Ids are small numbers reused as soon as their action is done or
// cancelled (the most recently freed first), so a holder keeps at most one
// id per pending action and sets it back to kNoTimer once it is spent.
//
// It holds as many timers as its users keep ids for (the pointer tools keep
// four at most); an action that throws is reported on standard error and
// the others go on.
//
// Thread rules: add and remove from any thread, the worker's own too (an
// action may add and remove timers: the scheduler's lock is never held
// while an action runs). The destructor from any thread but the worker's;
// it waits for a running action and drops the pending ones.
class TimerScheduler {
 public:
  using Id = uint32_t;
  using Action = std::function<void(Id)>;
  using Clock = std::chrono::steady_clock;
  static constexpr Id kNoTimer = 0xFFFFFFFFu;

  TimerScheduler();
  ~TimerScheduler();
  TimerScheduler(const TimerScheduler&) = delete;
  TimerScheduler& operator=(const TimerScheduler&) = delete;

  // Runs `action` at `due`, then every `period` after that when the period
  // is not zero; the action's id.
  Id add(Clock::time_point due, Action action,
         std::chrono::microseconds period = std::chrono::microseconds(0));
  // The same `delay_ms` milliseconds from now.
  Id add(uint32_t delay_ms, Action action,
         std::chrono::microseconds period = std::chrono::microseconds(0));
  // Cancels `id`: a pending run is dropped, a running action is not
  // repeated. False, with nothing changed, for kNoTimer and for ids never
  // handed out.
  bool remove(Id id);

 private:
  struct Event {
    Id id = 0;
    Clock::time_point due;
    std::chrono::microseconds period{0};
    Action action;
    bool valid = false;
  };
  using Pending = std::set<std::pair<Clock::time_point, Id>>;

  void work();
  // With the lock held: runs the earliest due event without the lock, then
  // puts it back when periodic and still valid, or frees its id.
  void run_due(std::unique_lock<std::mutex>& lock);
  void free_id(Id id);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Event> events_;  // indexed by id
  Pending pending_;
  std::vector<Id> free_ids_;  // a stack: the last freed is reused first
  bool done_ = false;
  std::thread worker_;  // last: starts once everything above is built
};
