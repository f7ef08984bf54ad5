#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A thread that runs `run` once per start_thread. `run` should poll
// stop_requested() and return soon after it turns true.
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
  // when no run is left; false on time-out or when called by the thread on
  // itself with kInfinite.
  bool stop_thread(uint32_t timeout_ms);

 protected:
  virtual void run() = 0;
  bool stop_requested() const { return stop_requested_.load(); }

 private:
  // (implementation fields are the implementer's)
  std::atomic<bool> stop_requested_{false};
};
