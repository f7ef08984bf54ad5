#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "speech/orna/orna.h"

// The voice console's engine agent, shared by the console (which creates
// it) and its audio thread (which feeds it and, at the end, destroys it).
// An agent is always destroyed outside the slot's lock: its thread may be
// calling the console back at that moment, and the callback may send a
// message through the slot. Every method is safe from any thread; none may
// be called from the agent's own listener but send, and not even send when
// the agent calls its listener from within sendMessage (the slot's lock is
// held there).
class AgentSlot {
 public:
  // The parameters of every audio message.
  static constexpr char kAudioParams[] = "data_type=audio,sample_rate=16000";

  ~AgentSlot();

  // Puts `agent` in the slot; the agent it held, if any, is destroyed.
  void replace(std::unique_ptr<orna::IORNAAgent> agent);
  // Destroys the agent, if any.
  void release();
  bool empty();

  // Sends a message of `type` with `params` and `buffer`; false when there
  // is no agent.
  bool send(int type, const std::string& params, std::unique_ptr<orna::Buffer> buffer);
  // Sends `size` bytes of audio in an engine buffer; false when there is
  // no agent.
  bool send_audio(const uint8_t* data, size_t size);
  // Sends the end of the audio, then destroys the agent: the slot is empty.
  void end_audio();

 private:
  std::unique_ptr<orna::IORNAAgent> exchange(std::unique_ptr<orna::IORNAAgent> agent);

  std::mutex mutex_;
  std::unique_ptr<orna::IORNAAgent> agent_;  // guarded by mutex_
};
