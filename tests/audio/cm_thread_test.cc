#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <stdexcept>
#include <thread>

#include "audio/capture/cm_thread.h"

using namespace std::chrono_literals;

namespace {

// A latch the test opens; runs wait on it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A thread whose run is a body the test owns, so that the run stays valid
// while the worker is being destroyed and only CCmThread's own destructor
// waits for it. The body gets the worker to look at the stop request or to
// stop itself.
class Worker : public CCmThread {
 public:
  using Body = std::function<void(Worker&)>;
  explicit Worker(const Body& body) : body_(body) {}

  using CCmThread::stop_requested;

 protected:
  void run() override { body_(*this); }

 private:
  const Body& body_;
};

void until_stop_requested(Worker& self) {
  while (!self.stop_requested()) std::this_thread::sleep_for(1ms);
}

struct SelfStopCase {
  uint32_t timeout;
  bool request_set;
};

void PrintTo(const SelfStopCase& c, std::ostream* os) {
  *os << "timeout " << (c.timeout == CCmThread::kInfinite ? "infinite" : std::to_string(c.timeout));
}

class SelfStop : public testing::TestWithParam<SelfStopCase> {};

// A thread that waited for itself would hang here (the finite time-out is
// an hour): the call has to return false at once.
TEST_P(SelfStop, ReturnsFalseWithoutWaitingForItself) {
  const SelfStopCase c = GetParam();
  std::atomic<int> result{-1};
  std::atomic<bool> request_after{false};
  Gate checked;
  const Worker::Body body = [&](Worker& self) {
    result = self.stop_thread(c.timeout) ? 1 : 0;
    request_after = self.stop_requested();
    checked.open();
  };
  Worker worker(body);
  ASSERT_TRUE(worker.start_thread());
  checked.wait();
  ASSERT_TRUE(worker.stop_thread(CCmThread::kInfinite));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(request_after, c.request_set);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfStop,
                         testing::Values(SelfStopCase{CCmThread::kInfinite, false},
                                         SelfStopCase{3600 * 1000, true}));

TEST(CmThread, EachStopWaitsForItsOwnRun) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  const Worker::Body body = [&](Worker& self) {
    const int run = ++started;
    until_stop_requested(self);
    std::this_thread::sleep_for(20ms);  // a stop that does not wait returns first
    finished = run;
  };
  Worker worker(body);
  EXPECT_TRUE(worker.stop_thread(CCmThread::kInfinite));  // nothing started yet

  ASSERT_TRUE(worker.start_thread());
  EXPECT_FALSE(worker.start_thread());  // one run at a time
  ASSERT_TRUE(worker.stop_thread(CCmThread::kInfinite));
  EXPECT_EQ(finished, 1);

  ASSERT_TRUE(worker.start_thread());
  ASSERT_TRUE(worker.stop_thread(CCmThread::kInfinite));
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(started, 2);
}

TEST(CmThread, TimedOutStopLeavesTheRunAndTheDestructorWaitsForIt) {
  Gate started;
  Gate gate;
  std::atomic<bool> saw_request{false};
  std::atomic<bool> finished{false};
  const Worker::Body body = [&](Worker& self) {
    started.open();
    gate.wait();  // deaf to the request until the gate opens
    std::this_thread::sleep_for(20ms);
    saw_request = self.stop_requested();  // a freed worker shows here under ASan
    finished = true;
  };
  auto worker = std::make_unique<Worker>(body);
  ASSERT_TRUE(worker->start_thread());
  started.wait();
  EXPECT_FALSE(worker->stop_thread(10));
  EXPECT_FALSE(worker->start_thread());  // the run goes on

  gate.open();
  worker.reset();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(saw_request);
}

TEST(CmThread, RunThatThrowsEndsItsRunOnly) {
  std::atomic<int> runs{0};
  const Worker::Body body = [&](Worker&) {
    ++runs;
    throw std::runtime_error("run failed");
  };
  Worker worker(body);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(worker.start_thread());
  ASSERT_TRUE(worker.stop_thread(CCmThread::kInfinite));
  ASSERT_TRUE(worker.start_thread());
  ASSERT_TRUE(worker.stop_thread(CCmThread::kInfinite));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "run failed\nrun failed\n");
  EXPECT_EQ(runs, 2);
}

}  // namespace
