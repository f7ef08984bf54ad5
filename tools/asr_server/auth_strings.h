#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// The auth strings the server has handed out and not yet seen used. Each
// is 32 random hexadecimal digits, good for one WebSocket session and only
// within `lifetime` of being issued; at most `capacity` wait at once (a new
// one pushes out the oldest), so a flood of auth requests costs bounded
// memory. Safe from any thread.
class AuthStringBook {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  AuthStringBook(std::chrono::milliseconds lifetime, size_t capacity,
                 Clock clock = std::chrono::steady_clock::now);

  // A fresh auth string, now valid.
  std::string issue();
  // True, once, for an auth string issued here that has neither expired
  // nor been pushed out; it is then used up.
  bool redeem(const std::string& auth_string);

 private:
  struct Entry {
    std::string text;
    std::chrono::steady_clock::time_point issued;
  };
  void drop_expired(std::chrono::steady_clock::time_point now);

  const std::chrono::milliseconds lifetime_;
  const size_t capacity_;
  const Clock clock_;
  std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
};
