#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "speech/orna/agent_config.h"
#include "speech/orna/agent_inbox.h"
#include "speech/orna/orna.h"
#include "speech/orna/spotter_store.h"
#include "speech/sphinx/command_spotter.h"

// Our engine's agent. Its own thread waits for its spotter from the
// engine's store (ready once it has it; see SpotterStore), then works
// through the messages in order:
// - wake up: working; with the keyphrase mode it listens for the
//   keyphrase, otherwise the message itself is the wake-up;
// - audio, once woken: the keyphrase raises the wake-up event; then one
//   command is heard (voice activity begin and end, then a result, or an
//   error when the words are no command) and the agent is idle until the
//   next wake-up. No command beginning in time sends it to sleep (idle).
// - end of audio: the utterance in progress is heard to its end.
// Time is counted in audio, not on a clock. sendMessage never waits for
// recognition; the inbox holds the configuration's max_queued_audio_ms of
// audio (40 ms a block) and a few messages more.
namespace orna {

class SphinxAgent final : public IORNAAgent {
 public:
  static constexpr uint32_t kBlockMs = 40;
  static constexpr size_t kControlMessages = 8;  // room beyond the audio
  static constexpr int kErrorLoad = 20001;       // the model did not load
  static constexpr int kErrorNoCommand = 20002;  // speech that is no command
  static constexpr int kSleepNoCommand = 1;      // no command began in time

  // `store` outlives the agent.
  SphinxAgent(AgentConfig config, ORNAListener& listener, SpotterStore& store);
  // Ends the thread without working through what is still queued and
  // without waiting for a load; no event is raised once it has begun. The
  // spotter goes back to the store.
  ~SphinxAgent() override;

  void sendMessage(const IORNAMessage& message) override;

 private:
  enum class Phase { kReady, kKeyphrase, kCommand, kIdle };

  void run();
  void handle(const InboxMessage& message);
  void wake_up();
  void hear(const std::vector<int16_t>& audio);
  void on_spotted(const sphinx::SpotterEvent& event);
  void start_command_phase();
  void end_command(const std::string& words);
  void check_timeouts(size_t samples);
  void become_idle();
  void raise(int type, int arg1, const std::string& info, DataBundle data = {});

  const AgentConfig config_;
  ORNAListener& listener_;
  SpotterStore& store_;
  const SpotterStore::Ticket ticket_;
  AgentInbox inbox_{config_.max_queued_audio_ms / kBlockMs + kControlMessages};
  std::unique_ptr<sphinx::CommandSpotter> spotter_;  // the agent thread's
  Phase phase_ = Phase::kReady;                      // the agent thread's
  bool in_speech_ = false;                           // the agent thread's
  uint64_t phase_samples_ = 0;   // audio heard in this phase, or this utterance
  uint64_t results_ = 0;         // content ids given out
  std::atomic<bool> stopping_{false};  // set once destruction begins
  std::thread thread_;
};

}  // namespace orna
