#include "speech/sound_in_thread.h"

#include <cstring>
#include <vector>

SoundInThread::SoundInThread(std::unique_ptr<ITovinSoundRecorder> source, bool use_device_audio,
                             AgentSlot& agent, std::chrono::milliseconds wait)
    : source_(std::move(source)), use_device_audio_(use_device_audio), agent_(agent), wait_(wait) {}

SoundInThread::~SoundInThread() { end(); }

bool SoundInThread::begin() {
  if (!source_ || running_.exchange(true)) return false;
  if (start_thread()) return true;
  running_ = false;
  return false;
}

void SoundInThread::end() {
  running_ = false;
  if (source_) source_->wake_reader();
  stop_thread(kInfinite);
}

void SoundInThread::run() {
  // From the pen a block of two channels gives one block of one.
  const int input_bytes = use_device_audio_ ? 2 * kBlockBytes : kBlockBytes;
  std::vector<uint8_t> input(input_bytes);
  std::vector<uint8_t> block(kBlockBytes);
  source_->start();
  while (running_.load() && !stop_requested()) {
    if (!feed_next_block(input.data(), input_bytes, block.data())) break;
  }
  source_->stop();
  agent_.end_audio();
  running_ = false;
}

// False once there is no agent to feed.
bool SoundInThread::feed_next_block(uint8_t* input, int input_bytes, uint8_t* block) {
  source_->wait_readable(input_bytes, wait_);
  int got = 0;
  source_->read(input, input_bytes, &got);
  // An empty read is still made: the pen's source counts them, and asks
  // the pen to stream again after a few.
  if (got <= 0) return true;
  if (use_device_audio_) take_right_channel(input, kBlockBytes / 2, block);
  else std::memcpy(block, input, kBlockBytes);
  return agent_.send_audio(block, kBlockBytes);
}

void take_right_channel(const uint8_t* stereo, size_t frames, uint8_t* mono) {
  for (size_t i = 0; i < frames; ++i) std::memcpy(mono + 2 * i, stereo + 4 * i + 2, 2);
}
