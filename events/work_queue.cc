/*
 * Guards a deque of tasks and a count of running workers with one mutex. push queues a task and
 * tells the caller when to start a worker, each worker's drain runs tasks until the deque empties,
 * and wait_idle blocks until the count is zero.
 */
#include "events/work_queue.h"

#include <Poco/Exception.h>

#include <exception>
#include <iostream>
#include <utility>

namespace {

// Catches everything, so a throwing task neither ends the worker's loop nor leaves workers_
// counted forever.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const Poco::Exception& e) {
    std::cerr << e.displayText() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << "unknown exception in an event handler" << std::endl;
  }
}

}  // namespace

WorkQueue::WorkQueue(int max_workers, size_t capacity)
    : max_workers_(max_workers), capacity_(capacity) {}

bool WorkQueue::push(std::function<void()> task, bool* start_worker) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  // With capacity_ 2 and two tasks already waiting, the oldest is dropped and push returns false.
  const bool full = queue_.size() >= capacity_;
  if (full) {
    dropped = std::move(queue_.front());
    queue_.pop_front();
  }
  queue_.push_back(std::move(task));
  *start_worker = workers_ < max_workers_;
  // Counted under the same lock, so two racing pushers cannot both claim the last free worker.
  if (*start_worker) ++workers_;
  return !full;
}

void WorkQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        // Signalled under the lock: once it is released, the waiter may
        // destroy the queue, and this worker touches it no more.
        if (--workers_ == 0) idle_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

void WorkQueue::clear() {
  // Declared before the lock, so the dropped tasks are destroyed after it is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(queue_);
}

void WorkQueue::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return workers_ == 0; });
}
