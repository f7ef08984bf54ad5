/*
 * Tests an AsyncDispatcher running tasks on a Poco thread pool, and TaskLane queues that feed
 * tasks into it. Done counts finished tasks so a test can wait for a total. Gate holds each task
 * on its thread until it is released, and meanwhile records which ids ran, how many were inside at
 * once and the peak of that number. The tests check several things. Every submitted task runs even
 * when tasks outnumber threads and one task throws. A lane of one keeps submission order with no
 * overlap. A bounded lane pushes out its oldest waiting task. Destroying a lane drops waiting
 * tasks but waits for running ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "events/async_dispatcher.h"
#include "events/task_lane.h"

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
  // Waits at most 10 s and returns false on timeout, so a lost task fails the test instead of
  // hanging it.
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
};

// Tasks that hold their thread until the gate opens, and note which ran.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0, most_inside = 0, left = 0;
  std::vector<int> ran;

  std::function<void()> task(int id) {
    return [this, id] {
      std::unique_lock<std::mutex> lock(mutex);
      ran.push_back(id);
      // The count goes up before the task blocks on the gate, so most_inside records how many
      // tasks ran at the same moment.
      most_inside = std::max(most_inside, ++inside);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --inside;
      ++left;
    };
  }
  bool wait_inside(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

}  // namespace

TEST(AsyncDispatcher, RunsEveryTaskEvenWhenMoreArriveThanThreads) {
  Poco::ThreadPool pool(1, 4);
  AsyncDispatcher dispatcher(pool, 4);
  Done done;
  std::mutex gate;
  // The main thread holds this mutex, so the first four tasks block on it and occupy all four
  // threads while the other 201 tasks pile up behind them.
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
  // The throwing task never calls one(), so 204 is the 4 gated tasks plus the 200 plain ones.
  EXPECT_TRUE(done.wait_for(204));
  pool.joinAll();
}

TEST(TaskLane, OfOneRunsTasksOneAtATimeInSubmissionOrder) {
  Poco::ThreadPool pool(1, 8);
  AsyncDispatcher dispatcher(pool, 8);
  TaskLane queue(dispatcher, 1);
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
  // The wait is for 499 rather than 500 because task 250 throws before it calls one(); order still
  // holds all 500 entries, since the push happens before the throw.
  ASSERT_TRUE(done.wait_for(499));
  pool.joinAll();
  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskLane, RunsAtMostItsShareAtOnceAndDropsTheOldestWaitingWhenFull) {
  Poco::ThreadPool pool(1, 8);
  AsyncDispatcher dispatcher(pool, 8);
  Gate gate;
  {
    TaskLane lane(dispatcher, 2, 3);
    EXPECT_TRUE(lane.submit(gate.task(0)));
    EXPECT_TRUE(lane.submit(gate.task(1)));
    ASSERT_TRUE(gate.wait_inside(2));
    // Two run; three may wait; the sixth and seventh push out the oldest.
    const bool kept[] = {true, true, true, false, false};
    for (int id = 2; id < 7; ++id) EXPECT_EQ(lane.submit(gate.task(id)), kept[id - 2]) << id;
    gate.release();
    dispatcher.wait_idle();
  }
  pool.joinAll();
  std::sort(gate.ran.begin(), gate.ran.end());
  // Tasks 2, 3 and 4 fill the three waiting places, then 5 pushes out 2 and 6 pushes out 3, which
  // is why submit returns false for those two. That leaves 0, 1, 4, 5 and 6 to run, never more
  // than two at a time.
  EXPECT_EQ(gate.ran, (std::vector<int>{0, 1, 4, 5, 6}));
  EXPECT_EQ(gate.most_inside, 2);
}

TEST(TaskLane, DestroyedLaneDropsWhatWaitsAndWaitsForWhatRuns) {
  Poco::ThreadPool pool(1, 4);
  AsyncDispatcher dispatcher(pool, 4);
  Gate gate;
  auto lane = std::make_unique<TaskLane>(dispatcher, 1);
  lane->submit(gate.task(0));
  lane->submit(gate.task(1));
  ASSERT_TRUE(gate.wait_inside(1));
  int left_when_destroyed = -1;
  std::thread destroyer([&] {
    lane.reset();
    std::lock_guard<std::mutex> lock(gate.mutex);
    left_when_destroyed = gate.left;
  });
  // Give the destroyer time to start waiting before task 0 may end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.release();
  destroyer.join();
  dispatcher.wait_idle();
  // reset() returned only after task 0 had left the gate, and task 1, which was still waiting,
  // never ran.
  EXPECT_EQ(left_when_destroyed, 1);
  EXPECT_EQ(gate.ran, std::vector<int>{0});
}
