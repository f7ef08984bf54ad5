/*
 * Keeps one watched socket token and an abandon counter under one mutex, so a watch that starts
 * after an abandon it has not seen is cut at once.
 */
#include "speech/exchange_guard.h"

void ExchangeGuard::watch(int fd, std::chrono::steady_clock::time_point deadline,
                          uint64_t since) {
  std::lock_guard<std::mutex> lock(mutex_);
  watched_ = deadlines_.watch(fd, deadline);
  // A mismatch means abandon ran after the caller read the count.
  if (abandons_ != since) deadlines_.cut(*watched_);
}

bool ExchangeGuard::unwatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!watched_) return false;
  const bool cut = deadlines_.unwatch(*watched_);
  watched_.reset();
  return cut;
}

void ExchangeGuard::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++abandons_;
  if (watched_) deadlines_.cut(*watched_);
}

uint64_t ExchangeGuard::abandons() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return abandons_;
}
