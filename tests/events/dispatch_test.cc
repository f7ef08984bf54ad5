#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "events/async_dispatcher.h"
#include "events/ordered_queue.h"

namespace {

// Counts finished tasks and lets a test wait for a number of them.
struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void one() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
};

}  // namespace

TEST(AsyncDispatcher, RunsEveryTaskEvenWhenMoreArriveThanThreads) {
  Poco::ThreadPool pool(1, 4);
  AsyncDispatcher dispatcher(pool, 4);
  Done done;
  std::mutex gate;
  gate.lock();  // the first four tasks hold every thread
  for (int i = 0; i < 4; ++i) {
    dispatcher.submit([&] {
      std::lock_guard<std::mutex> wait(gate);
      done.one();
    });
  }
  for (int i = 0; i < 200; ++i) dispatcher.submit([&] { done.one(); });
  dispatcher.submit([] { throw std::runtime_error("a failing handler"); });
  gate.unlock();
  EXPECT_TRUE(done.wait_for(204));
  pool.joinAll();
}

TEST(OrderedQueue, RunsTasksOneAtATimeInSubmissionOrder) {
  Poco::ThreadPool pool(1, 8);
  AsyncDispatcher dispatcher(pool, 8);
  OrderedQueue queue(dispatcher);
  Done done;
  std::vector<int> order;  // only touched by queued tasks, one at a time
  std::atomic<int> running{0}, overlaps{0};
  for (int i = 0; i < 500; ++i) {
    queue.submit([&, i] {
      if (running.fetch_add(1) != 0) ++overlaps;
      order.push_back(i);
      running.fetch_sub(1);
      if (i == 250) throw std::runtime_error("a failing handler does not stop the queue");
      done.one();
    });
    // Unordered work on the same threads in between.
    dispatcher.submit([] {});
  }
  ASSERT_TRUE(done.wait_for(499));
  pool.joinAll();
  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}
