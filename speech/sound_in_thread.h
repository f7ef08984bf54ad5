#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/capture/cm_thread.h"
#include "audio/capture/sound_recorder.h"
#include "speech/orna_agent_slot.h"

// The voice console's audio thread: pulls audio from its source and feeds
// the agent in 1280-byte blocks (640 samples, 40 ms of 16 kHz mono). From
// the pen it takes the right microphone of the two interleaved channels.
// It waits on the source for each block rather than polling it. When the
// run ends (end(), or the agent gone) the source is stopped and the agent
// is sent the end of the audio and destroyed.
//
// Thread rules: begin, end and the destructor from any thread but the run
// itself; running from any thread.
class SoundInThread final : public CCmThread {
 public:
  static constexpr int kBlockBytes = 1280;

  // `source` may be null (nothing can be fed: begin refuses). `agent`
  // outlives the thread.
  SoundInThread(std::unique_ptr<ITovinSoundRecorder> source, bool use_device_audio,
                AgentSlot& agent,
                std::chrono::milliseconds wait = std::chrono::milliseconds(100));
  ~SoundInThread() override;

  // Starts a run when none goes on; false otherwise.
  bool begin();
  // Ends the run and waits for it without a time limit.
  void end();
  bool running() const { return running_.load(); }

 protected:
  void run() override;

 private:
  bool feed_next_block(uint8_t* input, int input_bytes, uint8_t* block);

  const std::unique_ptr<ITovinSoundRecorder> source_;
  const bool use_device_audio_;
  AgentSlot& agent_;
  const std::chrono::milliseconds wait_;  // the longest wait on the source at a time
  std::atomic<bool> running_{false};
};

// The right channel of `frames` interleaved 16-bit stereo frames (bytes 2-3,
// 6-7, ... of `stereo`) into `mono`.
void take_right_channel(const uint8_t* stereo, size_t frames, uint8_t* mono);
