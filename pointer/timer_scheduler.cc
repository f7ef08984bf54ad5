#include "pointer/timer_scheduler.h"

#include <cstdio>
#include <exception>

TimerScheduler::TimerScheduler() : worker_([this] { work(); }) {}

TimerScheduler::~TimerScheduler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

TimerScheduler::Id TimerScheduler::add(Clock::time_point due, Action action,
                                       std::chrono::microseconds period) {
  Id id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_ids_.empty()) {
      id = static_cast<Id>(events_.size());
      events_.emplace_back();
    } else {
      id = free_ids_.back();
      free_ids_.pop_back();
    }
    events_[id] = Event{id, due, period, std::move(action), true};
    pending_.emplace(due, id);
  }
  wake_.notify_all();
  return id;
}

TimerScheduler::Id TimerScheduler::add(uint32_t delay_ms, Action action,
                                       std::chrono::microseconds period) {
  return add(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(action), period);
}

bool TimerScheduler::remove(Id id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == kNoTimer || id >= events_.size()) return false;
    Event& event = events_[id];
    event.valid = false;
    // A pending event's id is free at once; a running one's when its action
    // returns (run_due).
    if (pending_.erase({event.due, id}) > 0) free_id(id);
  }
  wake_.notify_all();
  return true;
}

void TimerScheduler::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    if (pending_.empty()) {
      wake_.wait(lock);
    } else if (pending_.begin()->first <= Clock::now()) {
      run_due(lock);
    } else {
      // A copy: the wait reads its deadline again after waking, and remove
      // may free the entry it came from while the lock is let go.
      const Clock::time_point next = pending_.begin()->first;
      wake_.wait_until(lock, next);
    }
  }
}

void TimerScheduler::run_due(std::unique_lock<std::mutex>& lock) {
  const auto [due, id] = *pending_.begin();
  pending_.erase(pending_.begin());
  // A copy: an action that adds timers may grow the table and move it.
  const Action action = events_[id].action;
  lock.unlock();
  try {
    action(id);
  } catch (const std::exception& e) {
    // The worker goes on with the other timers.
    std::fprintf(stderr, "timer action failed: %s\n", e.what());
  }
  lock.lock();
  // The id is not free while its action runs, so the entry is still this
  // event's, though remove may have marked it invalid.
  Event& event = events_[id];
  if (event.valid && event.period.count() > 0) {
    event.due = due + event.period;
    pending_.emplace(event.due, id);
  } else {
    free_id(id);
  }
}

void TimerScheduler::free_id(Id id) {
  events_[id].valid = false;
  events_[id].action = nullptr;
  free_ids_.push_back(id);
}
