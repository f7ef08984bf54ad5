#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/capture/cm_thread.h"
#include "audio/capture/sound_recorder.h"
#include "audio/encoder/audio_encoder.h"
#include "audio/enhancer/enhancer.h"
#include "audio/tovin_audio_recoder.h"
#include "platform/env.h"

// Which source a pipeline records and how it waits.
struct AudioRecorderOptions {
  // The pen (two channels, conditioned, optionally enhanced) or the PC's
  // microphone (mono, encoded as it comes).
  bool device_source = true;
  // How long the record thread waits for the next chunk before it looks
  // whether the audio has stopped.
  uint32_t wait_ms = 100;
  // Audio missing for longer than this (on the environment's clock) is a
  // gap, filled with as much silence as the clock ran on.
  uint32_t gap_ms = 200;
  // The tables the pen's enhancer runs; null: the model built into the
  // program. Must outlive the pipeline.
  const EnhancerModel* enhancer_model = nullptr;
};

// The recording pipeline: a record thread pulls 1024-byte chunks from the
// sound source as they arrive, conditions the pen's audio, runs the
// enhancer or keeps the left channel, and feeds the MP3 encoder until
// stopped; gaps in the audio become silence of their real length.
//
// The control calls (set_params, start, stop, pause, resume, duration, ...)
// may come from any thread, one at a time; start opens the file on its
// caller's thread before the record thread starts, and the record thread
// alone then encodes, closes and runs the enhancer.
class AudioRecorder final : public CCmThread, public TovinAudioRecoder {
 public:
  static constexpr int kChunkBytes = 1024;

  // Times come from `env`'s clock; `env` outlives the pipeline.
  AudioRecorder(platform::Env& env, std::unique_ptr<ITovinSoundRecorder> source,
                std::unique_ptr<AudioEncoder> encoder, AudioRecorderOptions options);
  ~AudioRecorder() override;

  void set_params(const std::string& file_path, bool noise_suppression,
                  bool gain_control) override;
  std::optional<uint32_t> start() override;
  uint32_t stop() override;
  uint32_t pause() override;
  uint32_t resume() override;
  bool is_paused() override { return paused_.load(); }
  bool is_recording() override { return running_.load(); }
  uint32_t duration() override;
  bool records_to(const std::string& file_path) override;
  void set_callback(std::function<void(int)> callback) override;

  // Whether the enhancer could be created (noise suppression falls back to
  // the left channel otherwise).
  bool enhancer_ready() const { return enhancer_result_ == kEnhancerOk; }

 protected:
  void run() override;

 private:
  void record_loop();
  // Reads one chunk and prepares it for the encoder; returns the bytes to
  // encode from mono_ (0 when nothing came) and sets `*arrived_ms` to how
  // much audio, counting what is still buffered, had come.
  int next_chunk(uint32_t* arrived_ms);
  int condition_chunk();
  void encode_silence(uint32_t ms);
  void wait_while_paused();
  // Wakes a record thread that waits for audio or for the pause to end.
  void wake();
  // With control_ held: the error line of a start that records nothing;
  // `why` comes before the file's path.
  void log_not_started(const char* why);

  platform::Env& env_;
  const AudioRecorderOptions options_;
  std::unique_ptr<ITovinSoundRecorder> source_;
  std::unique_ptr<AudioEncoder> encoder_;

  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> noise_suppression_{true};
  std::atomic<bool> written_whole_{true};  // the last recording's file got every byte
  std::atomic<uint32_t> start_time_{0};
  std::atomic<uint32_t> pause_start_{0};

  // Serialises the control calls, so a start never races a stop that is
  // still collecting the record thread.
  std::mutex control_;
  // The file and gain setting of set_params, for the log; guarded by control_.
  std::string file_path_;
  bool gain_control_ = false;
  std::mutex mutex_;  // guards callback_ and the wake-up below
  std::condition_variable wake_;
  std::function<void(int)> callback_;

  // Record-thread buffers, allocated once per recording.
  std::vector<int16_t> mono_;
  std::vector<int16_t> raw_;
  std::vector<int16_t> silence_;

  // The enhancer lives in its own 1 MiB block for the pipeline's life.
  std::unique_ptr<unsigned char[]> enhancer_memory_;
  EnhancerInstance* enhancer_ = nullptr;
  std::vector<float> enhancer_input_;
  int enhancer_result_ = -1;
};

// The pipeline on the PC's microphone; null when it cannot be created.
std::unique_ptr<TovinAudioRecoder> create_audio_recorder(platform::Env& env);
