#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "device/hid_listener.h"

// A listener owner as the system's parties are: a mutex, a condition
// variable as the key, and a record; it collects what is delivered.
struct TestListener {
  explicit TestListener(uint32_t kind) : record(kind, &mutex) {}

  // Waits until `count` deliveries have come in all (and returns them all).
  std::vector<HidDelivery> wait_for(size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, timeout, [&] { return drain_locked() >= count; });
    return received;
  }
  std::vector<HidDelivery> all() {
    std::lock_guard<std::mutex> lock(mutex);
    drain_locked();
    return received;
  }

  std::mutex mutex;
  std::condition_variable cv;
  HidListener record;
  std::vector<HidDelivery> received;  // guarded by mutex

 private:
  size_t drain_locked() {
    HidDelivery delivery;
    while (record.pop(delivery)) received.push_back(delivery);
    return received.size();
  }
};
