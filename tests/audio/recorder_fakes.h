#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/capture/sound_recorder.h"
#include "audio/encoder/audio_encoder.h"

// A sound source fed by the test: each queued chunk is read whole while
// the source is started.
class FakeSource final : public ITovinSoundRecorder {
 public:
  void push(std::vector<int16_t> chunk);
  bool is_active() override { return started_; }
  bool start() override;
  void stop() override;
  int read(unsigned char* out, int size, int* got) override;
  // True as soon as a chunk can be read, whatever `size`.
  bool wait_readable(int size, std::chrono::milliseconds timeout) override;
  void wake_reader() override;

  int starts() const;
  int stops() const;
  // Reads that found nothing.
  int empty_reads() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> chunks_;
  bool woken_ = false;
  bool started_ = false;
  int starts_ = 0;
  int stops_ = 0;
  int empty_reads_ = 0;
};

// An encoder that keeps every sample it is given; 1 ms per 16 samples.
// open and close answer the results it is given.
class FakeEncoder final : public AudioEncoder {
 public:
  explicit FakeEncoder(int open_result = 0, int close_result = 0)
      : open_result_(open_result), close_result_(close_result) {}
  int open() override;
  int encode(const void* data, int bytes) override;
  int close() override;
  int duration() override;
  // Compares the path with the last set_file's while open.
  bool writes_to(const std::string& path) override;

  std::vector<int16_t> samples() const;
  int opens() const;
  int closes() const;
  // Waits (up to 10 s) until `pred(samples)` holds; false if it never does.
  bool wait_for(const std::function<bool(const std::vector<int16_t>&)>& pred) const;

 private:
  const int open_result_;
  const int close_result_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int16_t> samples_;
  bool open_ = false;
  int opens_ = 0;
  int closes_ = 0;
};
