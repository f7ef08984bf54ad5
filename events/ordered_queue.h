#pragma once
#include <deque>
#include <functional>
#include <mutex>

#include "events/async_dispatcher.h"

// Runs tasks one at a time and in the order they were submitted, on the
// threads of a dispatcher: events whose meaning depends on their order
// (a link going down, then up again) are handled in that order.
class OrderedQueue {
 public:
  explicit OrderedQueue(AsyncDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  OrderedQueue(const OrderedQueue&) = delete;
  OrderedQueue& operator=(const OrderedQueue&) = delete;

  // Queues `task`; returns at once. Safe from any thread.
  void submit(std::function<void()> task);

 private:
  void drain();

  AsyncDispatcher& dispatcher_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool draining_ = false;                    // guarded by mutex_
};
