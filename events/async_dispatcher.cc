#include "events/async_dispatcher.h"

#include <Poco/Exception.h>

#include <thread>

AsyncDispatcher::AsyncDispatcher(Poco::ThreadPool& pool, int max_workers)
    : pool_(pool), queue_(max_workers, WorkQueue::kUnbounded) {}

AsyncDispatcher::~AsyncDispatcher() { wait_idle(); }

void AsyncDispatcher::submit(std::function<void()> task) {
  bool start_worker_now = false;
  queue_.push(std::move(task), &start_worker_now);
  if (start_worker_now) start_worker();
}

void AsyncDispatcher::start_worker() {
  try {
    pool_.start(drain_);
  } catch (const Poco::Exception&) {
    // The pool is exhausted by someone else; a thread of our own keeps the
    // promise that queued work runs.
    std::thread([this] { queue_.drain(); }).detach();
  }
}
