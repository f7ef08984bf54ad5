#include "events/async_dispatcher.h"

#include <Poco/Exception.h>

#include <exception>
#include <iostream>
#include <thread>

AsyncDispatcher::AsyncDispatcher(Poco::ThreadPool& pool, int max_workers)
    : pool_(pool), max_workers_(max_workers) {}

AsyncDispatcher::~AsyncDispatcher() { wait_idle(); }

void AsyncDispatcher::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return workers_ == 0; });
}

void AsyncDispatcher::submit(std::function<void()> task) {
  bool need_worker = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    if (workers_ < max_workers_) {
      ++workers_;
      need_worker = true;
    }
  }
  if (need_worker) start_worker();
}

void AsyncDispatcher::start_worker() {
  try {
    pool_.start(drain_);
  } catch (const Poco::Exception&) {
    // The pool is exhausted by someone else; a thread of our own keeps the
    // promise that queued work runs.
    std::thread([this] { drain(); }).detach();
  }
}

void AsyncDispatcher::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        // Signalled under the lock: once it is released, the waiter may
        // destroy this dispatcher, and this worker touches it no more.
        if (--workers_ == 0) idle_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

void AsyncDispatcher::run_guarded(const std::function<void()>& task) {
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
