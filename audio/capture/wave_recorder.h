#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/capture/locked_buffer.h"
#include "audio/capture/sound_recorder.h"
#include "platform/env.h"

// The PC's microphone, through the environment's sound capture. A capture thread, one per start, reads
// blocks of a tenth of a second and appends every non-empty one to the byte
// queue.
//
// Thread rules: start, stop, read and is_active are safe from any thread;
// stop returns once the capture thread has ended (within one poll interval).
class CWaveRecorder final : public ITovinSoundRecorder {
 public:
  // How long the capture thread waits for audio before it looks at the
  // stop request again.
  static constexpr std::chrono::milliseconds kPollInterval{50};

  // `device` is the capture device; empty means the settings file's
  // [audio] capture_device, else "default". `env` outlives the recorder.
  CWaveRecorder(platform::Env& env, int rate, int bits, int channels, std::string device = {});
  ~CWaveRecorder() override;
  CWaveRecorder(const CWaveRecorder&) = delete;
  CWaveRecorder& operator=(const CWaveRecorder&) = delete;

  bool is_active() override { return has_data_; }
  bool start() override;
  void stop() override;
  int read(unsigned char* out, int size, int* got) override;
  bool wait_readable(int size, std::chrono::milliseconds timeout) override {
    return buffer_.wait_for_chunk(size, timeout);
  }
  void wake_reader() override { buffer_.wake(); }

  const std::string& device() const { return device_; }

 private:
  void capture(platform::SoundCapture& stream);
  void on_data(const uint8_t* data, int n);

  platform::Env& env_;
  const platform::SoundFormat format_;
  const std::string device_;
  LockedBuffer buffer_;
  std::atomic<bool> has_data_{false};
  std::atomic<bool> stopping_{false};

  std::mutex control_mutex_;              // start and stop, one at a time
  std::unique_ptr<platform::SoundCapture> stream_;  // guarded by control_mutex_
  std::thread thread_;                    // guarded by control_mutex_
};
