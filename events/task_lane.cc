#include "events/task_lane.h"

#include <utility>

TaskLane::TaskLane(AsyncDispatcher& dispatcher, int parallel, size_t capacity)
    : dispatcher_(dispatcher), queue_(parallel, capacity) {}

TaskLane::~TaskLane() {
  queue_.clear();
  // A drain already handed to the dispatcher finds the queue empty and ends.
  queue_.wait_idle();
}

bool TaskLane::submit(std::function<void()> task) {
  bool start_drain = false;
  const bool kept_all = queue_.push(std::move(task), &start_drain);
  if (start_drain) dispatcher_.submit([this] { queue_.drain(); });
  return kept_all;
}
