/*
 * Bounded, mutex-guarded queue between any sending thread and the agent's thread: push appends or,
 * when full, evicts the oldest audio block; pop blocks on the condition variable; close empties
 * the queue and wakes every waiter, so pop returns false.
 */
#include "speech/orna/agent_inbox.h"

#include <algorithm>

#include "speech/orna/orna.h"

namespace orna {

void AgentInbox::push(InboxMessage message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // When the queue is full and holds no audio (only control messages, say), the new message
    // itself is dropped and counted.
    if (messages_.size() >= capacity_ && !make_room()) {
      ++dropped_;
      return;
    }
    messages_.push_back(std::move(message));
  }
  arrived_.notify_one();
}

bool AgentInbox::make_room() {
  const auto audio = std::find_if(messages_.begin(), messages_.end(),
                                  [](const InboxMessage& m) { return m.type == kMsgAudio; });
  if (audio == messages_.end()) return false;
  messages_.erase(audio);
  ++dropped_;
  return true;
}

bool AgentInbox::pop(InboxMessage* message) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [this] { return closed_ || !messages_.empty(); });
  if (closed_) return false;
  *message = std::move(messages_.front());
  messages_.pop_front();
  return true;
}

void AgentInbox::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    messages_.clear();
  }
  arrived_.notify_all();
}

uint64_t AgentInbox::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace orna
