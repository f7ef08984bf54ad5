/*
 * Submitted tasks wait in a deque; at most one drain job on the dispatcher runs them, one at a
 * time and oldest first.
 */
#include "events/ordered_queue.h"

void OrderedQueue::submit(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    start = !draining_;
    draining_ = true;
  }
  if (start) dispatcher_.submit([this] { drain(); });
}

void OrderedQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the lock, so any submit after this point starts a fresh drain.
        draining_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    AsyncDispatcher::run_guarded(task);
  }
}
