/*
 * Agent is a thin handle: sendMessage goes to the engine's receive, and its destructor removes its
 * listener from alive_ through forget. All shared state sits under mutex_, and changed_ wakes
 * wait_sent whenever a message is recorded or an agent goes. Listeners are called outside the
 * lock, so an onEvent that calls back into the engine does not block on the non-recursive mutex.
 * Agents hold their listener by reference, so each listener must outlive its agent.
 */
#include "tests/speech/scripted_orna_engine.h"

#include <algorithm>
#include <optional>

class ScriptedEngine::Agent final : public orna::IORNAAgent {
 public:
  Agent(ScriptedEngine& engine, orna::ORNAListener& listener)
      : engine_(engine), listener_(listener) {}
  // Once this runs, raise no longer reaches this agent's listener.
  ~Agent() override { engine_.forget(&listener_); }
  void sendMessage(const orna::IORNAMessage& message) override {
    engine_.receive(listener_, message);
  }

 private:
  ScriptedEngine& engine_;
  orna::ORNAListener& listener_;
};

int ScriptedEngine::setORNADir(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  return 0;
}

int ScriptedEngine::initLogger(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_folder_ = folder;
  return 0;
}

std::unique_ptr<orna::IORNAAgent> ScriptedEngine::createAgent(const std::string& params,
                                                              orna::ORNAListener& listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the refusal check, so params() also lists refused attempts.
  params_.push_back(params);
  if (refuse_) return nullptr;
  // Appended at the back, which is where raise looks for the newest agent.
  alive_.push_back(&listener);
  return std::make_unique<Agent>(*this, listener);
}

void ScriptedEngine::on_message(int type, orna::ORNAEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One cue per type: a later call for the same type replaces the earlier event.
  cues_[type] = std::move(event);
}

bool ScriptedEngine::raise(const orna::ORNAEvent& event) {
  orna::ORNAListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (alive_.empty()) return false;
    // The pointer is copied under the lock and used after it is released.
    listener = alive_.back();
  }
  listener->onEvent(event);
  return true;
}

void ScriptedEngine::receive(orna::ORNAListener& listener, const orna::IORNAMessage& message) {
  std::optional<orna::ORNAEvent> cue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The buffer's bytes are copied, so the record stays valid after the sender's buffer is gone.
    Sent sent{message.type(), message.params(), {}};
    if (const orna::Buffer* buffer = message.buffer()) {
      sent.bytes.assign(buffer->data(), buffer->data() + buffer->size());
    }
    sent_.push_back(std::move(sent));
    const auto it = cues_.find(message.type());
    // The cue is copied so it can be raised after unlocking, even if on_message replaces it
    // meanwhile.
    if (it != cues_.end()) cue = it->second;
    changed_.notify_all();
  }
  // Raised on the sender's thread, after the message is already visible to wait_sent.
  if (cue) listener.onEvent(*cue);
}

void ScriptedEngine::forget(orna::ORNAListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first match is erased, so one listener shared by two agents keeps one entry until
  // both are gone.
  const auto it = std::find(alive_.begin(), alive_.end(), listener);
  if (it != alive_.end()) alive_.erase(it);
  changed_.notify_all();
}

std::vector<std::string> ScriptedEngine::params() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return params_;
}

std::string ScriptedEngine::folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

std::string ScriptedEngine::log_folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_folder_;
}

int ScriptedEngine::agents_alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(alive_.size());
}

std::vector<ScriptedEngine::Sent> ScriptedEngine::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

bool ScriptedEngine::wait_sent(const std::function<bool(const std::vector<Sent>&)>& pred,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true at once if the predicate already holds; the predicate sees sent_ under the lock.
  return changed_.wait_for(lock, timeout, [&] { return pred(sent_); });
}

// All other fields keep their defaults.
orna::ORNAEvent orna_event(int type, int arg1, const std::string& info) {
  orna::ORNAEvent event;
  event.type = type;
  event.arg1 = arg1;
  event.info = info;
  return event;
}
