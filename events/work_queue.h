#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

// Tasks waiting for at most `max_workers` workers to run them, in the order
// they came: the queue behind AsyncDispatcher and TaskLane, which differ
// only in where their workers run. At most `capacity` tasks wait; a task
// pushed into a full queue pushes out the oldest waiting one.
class WorkQueue {
 public:
  static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

  WorkQueue(int max_workers, size_t capacity);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues `task`. `*start_worker` says whether the caller must start a
  // worker that calls drain(). False when the queue was full and its oldest
  // waiting task was dropped. Safe from any thread.
  bool push(std::function<void()> task, bool* start_worker);
  // A worker's body: runs tasks until none waits. An exception leaving a
  // task is written to standard error.
  void drain();
  // Drops the tasks still waiting.
  void clear();
  // Blocks until no worker is left. Not from a task.
  void wait_idle();

 private:
  const int max_workers_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable idle_;             // workers_ fell to 0
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  int workers_ = 0;                          // guarded by mutex_
};
