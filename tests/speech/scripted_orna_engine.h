#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/orna/orna.h"

// An engine for tests: its agents record the messages they are sent and
// raise events on cue, either when the test says (raise) or in answer to a
// message type (on_message). Events are raised on the thread that raised
// them: the test's, or the sender's. Safe from any thread.
class ScriptedEngine final : public orna::Engine, public orna::ORNASetting {
 public:
  struct Sent {
    int type;
    std::string params;
    std::vector<uint8_t> bytes;  // the buffer's, empty without one
  };

  orna::ORNASetting& setting() override { return *this; }
  int setORNADir(const std::string& folder) override;
  int initLogger(const std::string& folder) override;
  std::unique_ptr<orna::IORNAAgent> createAgent(const std::string& params,
                                                orna::ORNAListener& listener) override;

  // createAgent returns null from now on.
  void refuse_agents() { refuse_ = true; }
  // Each message of `type` that reaches an agent raises `event` on it.
  void on_message(int type, orna::ORNAEvent event);
  // Raises `event` on the newest living agent; false when there is none.
  bool raise(const orna::ORNAEvent& event);

  std::vector<std::string> params() const;  // of every createAgent, in order
  std::string folder() const;
  std::string log_folder() const;
  int agents_alive() const;
  std::vector<Sent> sent() const;
  // Waits until `pred(sent())` holds; false after `timeout`.
  bool wait_sent(const std::function<bool(const std::vector<Sent>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  class Agent;
  void receive(orna::ORNAListener& listener, const orna::IORNAMessage& message);
  void forget(orna::ORNAListener* listener);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool refuse_ = false;
  std::string folder_;
  std::string log_folder_;
  std::vector<std::string> params_;
  std::vector<orna::ORNAListener*> alive_;  // the living agents' listeners, oldest first
  std::map<int, orna::ORNAEvent> cues_;
  std::vector<Sent> sent_;
};

// An event with `type`, `arg1` and `info`.
orna::ORNAEvent orna_event(int type, int arg1, const std::string& info = {});
