#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// A thread that runs `run` once per start_thread. `run` should poll
// stop_requested() and return soon after it turns true.
//
// Thread rules: start_thread, stop_thread and the destructor are for the
// owner; stop_thread may also be called by the run itself. A thread cannot be ended by force, so
// a run that ignores the request outlives a timed-out stop_thread; the
// destructor waits for it. A derived class whose `run` uses its own members
// must stop the run in its own destructor, before those members go.
class CCmThread {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  CCmThread() = default;
  // Asks a running thread to stop and waits for it without time-out.
  virtual ~CCmThread();
  CCmThread(const CCmThread&) = delete;
  CCmThread& operator=(const CCmThread&) = delete;

  // Starts a new run; false when a run is still in progress or no thread
  // could be created.
  bool start_thread();
  // Asks the run to stop and waits up to `timeout_ms` for it to end. True
  // when no run is left; false on time-out, the run going on. Called by the
  // run on itself it returns false at once: with kInfinite it changes
  // nothing, with a finite time-out it still sets the stop request.
  bool stop_thread(uint32_t timeout_ms);

 protected:
  virtual void run() = 0;
  bool stop_requested() const { return stop_requested_.load(); }

 private:
  // What the thread itself touches after `run` returns; shared, so that it
  // stays valid even when the object is destroyed by its own run.
  struct RunState {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;  // guarded by mutex
  };

  void entry(const std::shared_ptr<RunState>& state);
  bool is_own_thread() const { return thread_.get_id() == std::this_thread::get_id(); }

  const std::shared_ptr<RunState> state_ = std::make_shared<RunState>();
  std::thread thread_;  // guarded by state_->mutex
  std::atomic<bool> stop_requested_{false};
};
