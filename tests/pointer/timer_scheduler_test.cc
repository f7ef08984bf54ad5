/*
 * Checks TimerScheduler's ordering, id reuse, removal and periodic runs against its real clock,
 * with waits of a few milliseconds. Runs is filled from the worker thread and read by the test
 * thread, so every access goes through its mutex. Each add wakes the waiters, and wait returns
 * whatever has been recorded by the deadline. A wait that times out therefore returns fewer
 * entries instead of failing, and each test checks the contents it gets.
 */
#include "pointer/timer_scheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Id = TimerScheduler::Id;

namespace {

// What the actions did, in order, with a wait for a count of them.
class Runs {
 public:
  void add(int what) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(what);
    // The clock is read when the action runs, so the periodic test can compare each run against
    // its due time.
    times_.push_back(TimerScheduler::Clock::now());
    changed_.notify_all();
  }
  std::vector<int> wait(size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return runs_.size() >= count; });
    return runs_;
  }
  std::vector<TimerScheduler::Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> runs_;
  std::vector<TimerScheduler::Clock::time_point> times_;
};

}  // namespace

TEST(TimerScheduler, RunsActionsInTheOrderTheyFallDue) {
  TimerScheduler scheduler;
  Runs runs;
  // Added with delays of 60, 20 and 40 ms, the timers must run as 1, 2, 3 whatever the order of
  // the add calls.
  scheduler.add(60, [&](Id) { runs.add(3); });
  scheduler.add(20, [&](Id) { runs.add(1); });
  scheduler.add(40, [&](Id) { runs.add(2); });
  EXPECT_EQ(runs.wait(3), (std::vector<int>{1, 2, 3}));
}

TEST(TimerScheduler, HandsOutTheLastFreedIdFirst) {
  TimerScheduler scheduler;
  Runs runs;
  const Id a = scheduler.add(60000, [](Id) {});
  const Id b = scheduler.add(60000, [](Id) {});
  const Id c = scheduler.add(60000, [](Id) {});
  EXPECT_EQ((std::vector<Id>{a, b, c}), (std::vector<Id>{0, 1, 2}));
  // Removing a and then c leaves c as the last freed id. The next add takes c, the one after takes
  // a, and only then does the table grow to 3.
  EXPECT_TRUE(scheduler.remove(a));
  EXPECT_TRUE(scheduler.remove(c));
  EXPECT_EQ(scheduler.add(60000, [](Id) {}), c);
  EXPECT_EQ(scheduler.add(60000, [](Id) {}), a);
  EXPECT_EQ(scheduler.add(60000, [](Id) {}), 3u) << "no free id left: the table grows";

  // A one-shot that has run frees its id for the next add.
  const Id shot = scheduler.add(0, [&](Id) { runs.add(0); });
  runs.wait(1);
  // Without this pause the id might not be free yet, and the add could grow the table instead.
  std::this_thread::sleep_for(20ms);  // the worker frees it after the action returns
  EXPECT_EQ(scheduler.add(60000, [](Id) {}), shot);
}

TEST(TimerScheduler, RemovingNoTimerOrAnIdNeverHandedOutChangesNothing) {
  TimerScheduler scheduler;
  Runs runs;
  const Id id = scheduler.add(30, [&](Id) { runs.add(1); });
  EXPECT_FALSE(scheduler.remove(TimerScheduler::kNoTimer));
  // id + 1 was never handed out, so removing it changes nothing.
  EXPECT_FALSE(scheduler.remove(id + 1));
  EXPECT_FALSE(scheduler.remove(1000));
  EXPECT_EQ(runs.wait(1), (std::vector<int>{1})) << "the pending action still runs";
}

TEST(TimerScheduler, ARemovedActionDoesNotRun) {
  TimerScheduler scheduler;
  Runs runs;
  const Id dropped = scheduler.add(30, [&](Id) { runs.add(0); });
  scheduler.add(80, [&](Id) { runs.add(1); });
  EXPECT_TRUE(scheduler.remove(dropped));
  EXPECT_EQ(runs.wait(1), (std::vector<int>{1}));
  // The dropped timer was due at 30 ms; 50 ms more after the second run shows it never came.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs.wait(1), (std::vector<int>{1}));
}

// The worker sleeps until the earliest timer falls due; removing that very
// timer while it sleeps must leave the worker nothing freed to read (the
// sanitizer builds catch a read of the removed entry).
TEST(TimerScheduler, RemovingTheTimerTheWorkerWaitsForWhileItWaits) {
  TimerScheduler scheduler;
  Runs runs;
  for (int round = 0; round < 20; ++round) {
    // Each new 1000 ms timer is the earliest one, and 2 ms lets the worker start sleeping on it
    // before it is removed.
    const Id waited_for = scheduler.add(1000, [&](Id) { runs.add(0); });
    std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(scheduler.remove(waited_for));
  }
  // A timer added after the 20 rounds still runs, so the worker survived the removals.
  scheduler.add(10, [&](Id) { runs.add(1); });
  EXPECT_EQ(runs.wait(1), (std::vector<int>{1}));
}

TEST(TimerScheduler, AnActionMayAddAndRemoveTimers) {
  TimerScheduler scheduler;
  Runs runs;
  const Id victim = scheduler.add(200, [&](Id) { runs.add(99); });
  // The action runs on the worker. It removes the 200 ms timer before it is due and adds one more,
  // and neither call may block it.
  scheduler.add(10, [&](Id) {
    runs.add(1);
    scheduler.remove(victim);
    scheduler.add(10, [&](Id) { runs.add(2); });
  });
  EXPECT_EQ(runs.wait(2), (std::vector<int>{1, 2}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs.wait(2), (std::vector<int>{1, 2})) << "the removed timer never ran";
}

TEST(TimerScheduler, APeriodicTimerKeepsItsPeriodFromItsDueTimes) {
  TimerScheduler scheduler;
  Runs runs;
  const auto start = TimerScheduler::Clock::now();
  constexpr auto kPeriod = 15ms;
  // This overload takes an absolute first due time, followed by a period of 15 ms.
  const Id id = scheduler.add(start + kPeriod, [&](Id run) { runs.add(int(run)); }, kPeriod);
  ASSERT_EQ(runs.wait(6).size(), 6u);
  EXPECT_TRUE(scheduler.remove(id));
  const std::vector<int> ids = runs.wait(6);
  for (int run : ids) EXPECT_EQ(Id(run), id) << "every run carries the timer's id";
  const auto times = runs.times();
  for (size_t n = 0; n < 6; ++n) {
    // Run n must not come before start + 15 ms × (n + 1). Run 2, for example, is not due before 45
    // ms.
    EXPECT_GE(times[n], start + kPeriod * int(n + 1)) << "run " << n << " came before it was due";
  }
}

TEST(TimerScheduler, APeriodicTimerRemovedByItsOwnActionStopsAndFreesItsId) {
  TimerScheduler scheduler;
  Runs runs;
  Id self = TimerScheduler::kNoTimer;
  std::mutex self_mutex;
  {
    // The lock is held across add, so an action firing after 5 ms waits until self holds the real
    // id before removing it.
    std::lock_guard<std::mutex> lock(self_mutex);
    self = scheduler.add(
        5,
        [&](Id id) {
          runs.add(int(id));
          std::lock_guard<std::mutex> lock(self_mutex);
          scheduler.remove(self);
        },
        5ms);
  }
  runs.wait(1);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(runs.wait(1).size(), 1u);
  // The id freed by the action's own remove is the next one handed out.
  EXPECT_EQ(scheduler.add(60000, [](Id) {}), self);
}
