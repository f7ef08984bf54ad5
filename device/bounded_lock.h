#pragma once
#include <chrono>
#include <mutex>
#include <thread>

// Takes `mutex` with at most `tries` attempts, calling `on_busy` after each
// failed one and sleeping `pause` before the next. The result owns the
// mutex when an attempt succeeded. Lets a stuck holder end the process (in
// `on_busy`) instead of stalling the caller for ever.
template <class OnBusy>
std::unique_lock<std::mutex> lock_with_retries(std::mutex& mutex, int tries,
                                               std::chrono::microseconds pause,
                                               OnBusy&& on_busy) {
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (lock.try_lock()) break;
    on_busy();
    if (attempt < tries) std::this_thread::sleep_for(pause);
  }
  return lock;
}
