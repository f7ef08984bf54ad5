#pragma once
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <functional>

#include "events/work_queue.h"

// Runs tasks on threads of a Poco thread pool without ever dropping one:
// tasks wait in a queue that at most `max_workers` pool threads drain, so a
// busy pool delays work instead of losing it.
class AsyncDispatcher {
 public:
  AsyncDispatcher(Poco::ThreadPool& pool, int max_workers);
  // Waits until idle (see wait_idle).
  ~AsyncDispatcher();
  AsyncDispatcher(const AsyncDispatcher&) = delete;
  AsyncDispatcher& operator=(const AsyncDispatcher&) = delete;

  // Queues `task`; returns at once. Safe from any thread. An exception
  // leaving a task is written to standard error.
  void submit(std::function<void()> task);

  // Blocks until every queued task has run and no worker is left, tasks
  // queued meanwhile included. Not from a task.
  void wait_idle() { queue_.wait_idle(); }

 private:
  class Drain : public Poco::Runnable {
   public:
    explicit Drain(WorkQueue* queue) : queue_(queue) {}
    void run() override { queue_->drain(); }

   private:
    WorkQueue* queue_;
  };

  void start_worker();

  Poco::ThreadPool& pool_;
  WorkQueue queue_;
  Drain drain_{&queue_};
};
