#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// Deadlines for sockets, however slowly their peers trickle: a thread of
// its own shuts each watched socket down (both ways) when its deadline
// passes, or at once on cut(), so that whatever blocks on it fails at once.
// The descriptor stays open (it cannot be reused) until its owner closes
// it, after unwatch. Its thread sleeps until the earliest deadline, and
// without one until something changes.
//
// Thread rules: every method from any thread; a socket's owner unwatches
// it before closing it.
class SocketDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  using Token = uint64_t;

  SocketDeadlines();
  ~SocketDeadlines();
  SocketDeadlines(const SocketDeadlines&) = delete;
  SocketDeadlines& operator=(const SocketDeadlines&) = delete;

  // Watches socket `fd` until `deadline`.
  Token watch(int fd, Clock::time_point deadline);
  // Gives a watched socket another deadline (nothing once it was shut down).
  void move(Token token, Clock::time_point deadline);
  // Shuts the socket down now.
  void cut(Token token);
  // Shuts every watched socket down now.
  void cut_all();
  // Stops watching; true when the socket was shut down.
  bool unwatch(Token token);

 private:
  struct Watched {
    int fd;
    Clock::time_point deadline;
    bool cut;
  };
  void run();
  // With mutex_ held.
  static void shut(Watched& watched);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Token, Watched> watched_;  // guarded by mutex_
  Token next_token_ = 1;              // guarded by mutex_
  bool ending_ = false;               // guarded by mutex_
  std::thread thread_;                // last: starts once the rest is made
};
