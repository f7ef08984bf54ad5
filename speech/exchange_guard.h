#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "util/socket_deadlines.h"

// Bounds the exchanges of one thread with a server in total time, however
// slowly the server trickles, and lets other threads cut them short: the
// watched socket is shut down when its deadline passes or when `abandon`
// is called (SocketDeadlines), so that whatever the exchange's thread is
// blocked in fails at once.
//
// Thread rules: watch and unwatch from the one thread that runs the
// exchanges; abandon and abandons from any thread.
class ExchangeGuard {
 public:
  // Watches socket `fd` until `deadline`; at most one at a time. When
  // `abandon` has been called since abandons() returned `since`, the
  // socket is shut down at once.
  void watch(int fd, std::chrono::steady_clock::time_point deadline, uint64_t since);
  // Stops watching (before the socket closes); true when the watched
  // socket was shut down (the deadline passed or the exchange was
  // abandoned). Nothing when nothing is watched.
  bool unwatch();
  // Cuts the exchange in progress short, and every later one that began
  // before this call.
  void abandon();
  // How many times abandon has been called.
  uint64_t abandons() const;

 private:
  SocketDeadlines deadlines_;
  mutable std::mutex mutex_;
  std::optional<SocketDeadlines::Token> watched_;  // guarded by mutex_
  uint64_t abandons_ = 0;                          // guarded by mutex_
};
