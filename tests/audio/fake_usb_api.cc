/*
 * Stands in for the HID connection with two independent pieces of shared state: a registry of
 * listeners keyed by their condition variable, guarded by mutex_, and a call log guarded by
 * calls_mutex_ whose every change wakes wait_for. Registration and unregistration change the
 * registry first and log afterwards, so a test that has seen "unregister" in the log also sees the
 * registry already updated. deliver and wait_until_taken lock mutex_ first and then each
 * listener's own mutex, which gives the code under test the locking it meets on the connection.
 */
#include "tests/audio/fake_usb_api.h"

#include <algorithm>
#include <chrono>
#include <thread>

void FakeUsbApi::register_listener(std::condition_variable* key, HidListener* listener) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_[key] = listener;
  }
  // add runs only after the registry lock is released, so mutex_ and calls_mutex_ are never held
  // together here.
  add("register " + std::to_string(listener->kind));
}

bool FakeUsbApi::unregister_listener(std::condition_variable* key) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When refused, the key stays registered and false is returned, yet "unregister" is still
    // logged below.
    if (!refuse_unregister_) {
      listeners_.erase(key);
      removed = true;
    }
  }
  add("unregister");
  return removed;
}

void FakeUsbApi::send_command(HidCommand command) {
  add("command " + std::to_string(command.code) + "/" + std::to_string(command.length) + "/" +
      std::to_string(command.data[0]));
}

bool FakeUsbApi::deliver(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool pushed = false;
  // pushed ends up as the result for the last listener in map order, and stays false when the
  // registry is empty.
  for (auto& [key, listener] : listeners_) {
    std::lock_guard<std::mutex> listener_lock(*listener->mutex);
    pushed = listener->push(frame.data(), frame.size());
    // Each key is notified while mutex_ and that listener's mutex are both still held, right after
    // its push.
    key->notify_all();
  }
  return pushed;
}

void FakeUsbApi::wait_until_taken() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // all_of over an empty registry is true, so with no listeners this returns at once.
      const bool empty = std::all_of(listeners_.begin(), listeners_.end(), [](const auto& entry) {
        std::lock_guard<std::mutex> listener_lock(*entry.second->mutex);
        return entry.second->pending() == 0;
      });
      if (empty) return;
    }
    // Sleeps with no lock held so the consumer can take its listener's mutex and drain the queue.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

size_t FakeUsbApi::registered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.size();
}

std::vector<std::string> FakeUsbApi::calls() {
  std::lock_guard<std::mutex> lock(calls_mutex_);
  return calls_;
}

int FakeUsbApi::count(const std::string& call) {
  std::lock_guard<std::mutex> lock(calls_mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

bool FakeUsbApi::wait_for(const std::string& call, int times) {
  std::unique_lock<std::mutex> lock(calls_mutex_);
  // Gives up after five seconds and returns false; the count is re-checked under calls_mutex_ on
  // every notify from add.
  return calls_changed_.wait_for(lock, std::chrono::seconds(5), [&] {
    return std::count(calls_.begin(), calls_.end(), call) >= times;
  });
}

void FakeUsbApi::add(const std::string& call) {
  std::lock_guard<std::mutex> lock(calls_mutex_);
  calls_.push_back(call);
  calls_changed_.notify_all();
}
