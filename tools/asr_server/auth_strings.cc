/*
 * Issues and redeems single-use auth strings, kept under one mutex in a deque with the oldest at
 * the front. Both `issue` and `redeem` first drop entries from the front that are older than the
 * lifetime. When the book is full, a newly issued string pushes out the oldest one. `redeem`
 * removes a match, so each string succeeds at most once.
 */
#include "tools/asr_server/auth_strings.h"

#include <random>

namespace {

std::string random_hex(size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  // The system's entropy source: an auth string must not be guessable.
  std::random_device entropy;
  std::string text;
  while (text.size() < digits) {
    uint32_t bits = entropy();
    // Each 32-bit draw yields up to eight hex digits, lowest nibble first, so 32 digits take four
    // draws.
    for (int i = 0; i < 8 && text.size() < digits; ++i, bits >>= 4) text += kHex[bits & 0xf];
  }
  return text;
}

}  // namespace

AuthStringBook::AuthStringBook(std::chrono::milliseconds lifetime, size_t capacity, Clock clock)
    : lifetime_(lifetime), capacity_(capacity), clock_(std::move(clock)) {}

std::string AuthStringBook::issue() {
  Entry entry{random_hex(32), clock_()};
  std::lock_guard<std::mutex> lock(mutex_);
  drop_expired(entry.issued);
  // With capacity 0, the string is handed out but never stored, so `redeem` never accepts it.
  if (capacity_ == 0) return entry.text;
  if (entries_.size() >= capacity_) entries_.pop_front();
  entries_.push_back(entry);
  return entries_.back().text;
}

bool AuthStringBook::redeem(const std::string& auth_string) {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_expired(clock_());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->text == auth_string) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

void AuthStringBook::drop_expired(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().issued > lifetime_) entries_.pop_front();
}
