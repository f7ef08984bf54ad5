#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events/concurrent_delegate.h"
#include "events/event_hub.h"

// A handler of a hub's client requests that notes each request ("req/id")
// and the thread it ran on, and holds every request of `held_kind` until
// released, like a request whose work takes long. Safe from any thread.
class RequestGate {
 public:
  RequestGate(EventHub& hub, int32_t held_kind) : hub_(hub), held_kind_(held_kind) {
    hub_.udp_event += concurrent_delegate(this, &RequestGate::on);
  }
  ~RequestGate() {
    release();
    hub_.udp_event -= concurrent_delegate(this, &RequestGate::on);
  }
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  void on(const void*, UDPEventArgs& args) {
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.push_back(args.req + "/" + std::to_string(args.id));
    last_thread_ = std::this_thread::get_id();
    if (args.kind != held_kind_) return;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // False when fewer than `count` requests are held within 5 s.
  bool wait_held(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_ >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::thread::id last_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_thread_;
  }

 private:
  EventHub& hub_;
  const int32_t held_kind_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  std::thread::id last_thread_;
  int held_ = 0;
  bool released_ = false;
};
