#pragma once
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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
  void wait_idle();

  // Runs `task`, writing an exception that leaves it to standard error.
  static void run_guarded(const std::function<void()>& task);

 private:
  class Drain : public Poco::Runnable {
   public:
    explicit Drain(AsyncDispatcher* owner) : owner_(owner) {}
    void run() override { owner_->drain(); }

   private:
    AsyncDispatcher* owner_;
  };

  void start_worker();
  void drain();

  Poco::ThreadPool& pool_;
  const int max_workers_;
  Drain drain_{this};
  std::mutex mutex_;
  std::condition_variable idle_;             // workers_ fell to 0
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  int workers_ = 0;                          // guarded by mutex_
};
