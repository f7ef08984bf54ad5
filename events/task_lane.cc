#include "events/task_lane.h"

#include <utility>

TaskLane::TaskLane(AsyncDispatcher& dispatcher, int parallel, size_t capacity)
    : dispatcher_(dispatcher), parallel_(parallel), capacity_(capacity) {}

TaskLane::~TaskLane() {
  std::deque<std::function<void()>> dropped;
  std::unique_lock<std::mutex> lock(mutex_);
  dropped.swap(queue_);
  // A drain already handed to the dispatcher finds the queue empty and ends.
  idle_.wait(lock, [this] { return draining_ == 0; });
}

bool TaskLane::submit(std::function<void()> task) {
  std::function<void()> dropped;  // destroyed outside the lock
  bool full = false;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full = queue_.size() >= capacity_;
    if (full) {
      dropped = std::move(queue_.front());
      queue_.pop_front();
    }
    queue_.push_back(std::move(task));
    if (draining_ < parallel_) {
      ++draining_;
      start = true;
    }
  }
  if (start) dispatcher_.submit([this] { drain(); });
  return !full;
}

void TaskLane::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        // Signalled under the lock: once it is released the destructor may
        // finish, and this drain touches the lane no more.
        if (--draining_ == 0) idle_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    AsyncDispatcher::run_guarded(task);
  }
}
