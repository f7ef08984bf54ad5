/*
 * Holds one engine agent behind a mutex: exchange swaps it under the lock and returns the old one,
 * so replace, release and end_audio destroy that agent only after the lock is released.
 */
#include "speech/orna_agent_slot.h"

#include <cstring>

AgentSlot::~AgentSlot() { release(); }

std::unique_ptr<orna::IORNAAgent> AgentSlot::exchange(std::unique_ptr<orna::IORNAAgent> agent) {
  std::lock_guard<std::mutex> lock(mutex_);
  agent_.swap(agent);
  return agent;
}

void AgentSlot::replace(std::unique_ptr<orna::IORNAAgent> agent) { exchange(std::move(agent)); }

void AgentSlot::release() { exchange(nullptr); }

bool AgentSlot::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !agent_;
}

bool AgentSlot::send(int type, const std::string& params, std::unique_ptr<orna::Buffer> buffer) {
  // Built before the lock is taken, so making the message never holds up other threads.
  const auto message = orna::IORNAMessage::create(type, 0, 0, params, std::move(buffer));
  std::lock_guard<std::mutex> lock(mutex_);
  if (!agent_) return false;
  agent_->sendMessage(*message);  // never waits on recognition
  return true;
}

bool AgentSlot::send_audio(const uint8_t* data, size_t size) {
  auto buffer = orna::Buffer::alloc(size);
  if (!buffer) return false;
  std::memcpy(buffer->data(), data, size);
  return send(orna::kMsgAudio, kAudioParams, std::move(buffer));
}

void AgentSlot::end_audio() {
  // The slot is emptied first, so the end message goes out unlocked and later sends find no agent.
  std::unique_ptr<orna::IORNAAgent> agent = exchange(nullptr);
  if (!agent) return;
  agent->sendMessage(*orna::IORNAMessage::create(orna::kMsgAudioEnd, 0, 0, kAudioParams, nullptr));
}
