#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The messages waiting for an agent's thread, bounded in count: when full,
// the oldest audio block gives way (audio that old is stale anyway), or
// the new message when none is audio. Every method is safe from any
// thread.
namespace orna {

struct InboxMessage {
  int type = 0;
  std::vector<int16_t> audio;  // the samples of an audio message
};

class AgentInbox {
 public:
  explicit AgentInbox(size_t capacity) : capacity_(capacity) {}

  void push(InboxMessage message);
  // Waits for the next message; false once closed (what is left is dropped).
  bool pop(InboxMessage* message);
  void close();
  // How many messages were dropped for want of room.
  uint64_t dropped() const;

 private:
  bool make_room();  // under mutex_

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<InboxMessage> messages_;  // guarded by mutex_
  bool closed_ = false;                // guarded by mutex_
  uint64_t dropped_ = 0;               // guarded by mutex_
};

}  // namespace orna
