/*
 * Runs one thread that shuts sockets down when their deadlines pass. watch, move, cut and unwatch
 * change the token-keyed map under the mutex. watch and move also wake the thread so it rescans
 * the map.
 */
#include "util/socket_deadlines.h"

#include <sys/socket.h>

SocketDeadlines::SocketDeadlines() : thread_([this] { run(); }) {}

SocketDeadlines::~SocketDeadlines() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

SocketDeadlines::Token SocketDeadlines::watch(int fd, Clock::time_point deadline) {
  Token token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens start at 1 and only grow, so a token is never handed out twice.
    token = next_token_++;
    watched_[token] = Watched{fd, deadline, false};
  }
  changed_.notify_all();
  return token;
}

void SocketDeadlines::move(Token token, Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = watched_.find(token);
    if (found == watched_.end()) return;
    found->second.deadline = deadline;
  }
  changed_.notify_all();
}

void SocketDeadlines::cut(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(token);
  if (found != watched_.end()) shut(found->second);
}

void SocketDeadlines::cut_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : watched_) shut(entry.second);
}

bool SocketDeadlines::unwatch(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(token);
  if (found == watched_.end()) return false;
  // This flag tells the owner whether its socket failed because of a deadline or cut rather than
  // because of its peer.
  const bool was_cut = found->second.cut;
  watched_.erase(found);
  return was_cut;
}

// shutdown(2) wakes a thread blocked on the socket in connect, poll, recv
// or send (TLS included) without freeing the descriptor it uses.
void SocketDeadlines::shut(Watched& watched) {
  // Repeated cuts are harmless: the deadline scan, cut and cut_all can all reach the same entry.
  if (watched.cut) return;
  ::shutdown(watched.fd, SHUT_RDWR);
  watched.cut = true;
}

void SocketDeadlines::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    const Clock::time_point now = Clock::now();
    bool waiting = false;
    Clock::time_point earliest = Clock::time_point::max();
    for (auto& entry : watched_) {
      Watched& watched = entry.second;
      if (watched.cut) continue;
      if (watched.deadline <= now) {
        shut(watched);
      } else {
        waiting = true;
        if (watched.deadline < earliest) earliest = watched.deadline;
      }
    }
    if (waiting) {
      // A notify, such as a new watch with an earlier deadline, ends the wait early. The loop then
      // rescans the whole map, which also covers spurious wakeups.
      changed_.wait_until(lock, earliest);
    } else {
      changed_.wait(lock);
    }
  }
}
