#pragma once
#include <cstddef>
#include <functional>

#include "events/async_dispatcher.h"
#include "events/work_queue.h"

// Runs tasks on the threads of a dispatcher, started in the order they were
// submitted and at most `parallel` at a time: with 1, events whose meaning
// depends on their order (a link going down, then up again) are handled in
// that order. At most `capacity` tasks wait; a task submitted to a full lane
// pushes out the oldest waiting one, so a flood costs bounded memory and the
// freshest work survives.
class TaskLane {
 public:
  static constexpr size_t kUnbounded = WorkQueue::kUnbounded;

  // `dispatcher` outlives the lane.
  TaskLane(AsyncDispatcher& dispatcher, int parallel, size_t capacity = kUnbounded);
  // Drops the tasks still waiting and waits for those running. Not from a
  // task of this lane.
  ~TaskLane();
  TaskLane(const TaskLane&) = delete;
  TaskLane& operator=(const TaskLane&) = delete;

  // Queues `task`; returns at once. False when the lane was full and its
  // oldest waiting task was dropped to make room. Safe from any thread.
  bool submit(std::function<void()> task);

 private:
  AsyncDispatcher& dispatcher_;
  WorkQueue queue_;
};
