#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/capture/locked_buffer.h"
#include "audio/capture/sound_recorder.h"
#include "device/hid_listener.h"
#include "device/tovin_usb_api.h"

// The pen's microphones: 640-byte frames of 16 kHz two-channel PCM that the
// HID connection decodes and delivers to a listener of kind 1. A collector
// thread, one per start, moves every delivered frame into the byte queue
// in order.
//
// Thread rules: start, stop, read and is_active are safe from any thread.
// The destructor (after stop, from a thread other than the collector) waits
// for the collector, so nothing runs on after the recorder is gone.
class CUSBRecorder final : public ITovinSoundRecorder {
 public:
  // Empty reads in a row after which the pen is asked to stream again.
  static constexpr int kMaxEmptyReads = 5;
  static constexpr int32_t kInitialBytes = 8192;

  // `api` is the HID connection to use; it outlives the recorder.
  explicit CUSBRecorder(ITovinUSBApi& api);
  ~CUSBRecorder() override;
  CUSBRecorder(const CUSBRecorder&) = delete;
  CUSBRecorder& operator=(const CUSBRecorder&) = delete;

  bool is_active() override { return running_; }
  // A start while running changes nothing and returns true.
  bool start() override;
  void stop() override;
  int read(unsigned char* out, int size, int* got) override;
  bool wait_readable(int size, std::chrono::milliseconds timeout) override {
    return buffer_.wait_for_chunk(size, timeout);
  }
  void wake_reader() override { buffer_.wake(); }

  // Bytes buffered now.
  int buffered() {
    return buffer_.locked([](CMemoryBuffer& buffer) { return buffer.size(); });
  }

 private:
  // What the HID connection reaches: the key, the listener and its mutex.
  struct Link {
    std::mutex mutex;
    std::condition_variable key;
    HidListener listener{kListenerAudio, &mutex};
  };

  void collect();
  // Waits for deliveries and moves them to `batch`; 0 once stopped.
  size_t next_batch(HidDelivery* batch);
  void append_while_running(const HidDelivery* batch, size_t count);
  void join_collector();
  void unregister();
  void count_empty_read();

  ITovinUSBApi& api_;
  std::unique_ptr<Link> link_ = std::make_unique<Link>();
  LockedBuffer buffer_;
  std::atomic<bool> running_{false};
  std::atomic<int> empty_reads_{0};

  std::mutex control_mutex_;  // start and the destructor, one at a time
  std::thread collector_;     // guarded by control_mutex_
  // The link is (or may be) registered with the connection. Written by
  // start and by the collector as it ends; read only after joining it.
  bool registered_ = false;
};
