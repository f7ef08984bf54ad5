#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/tovin_usb_api.h"
#include "device/write_turns.h"
#include "platform/env.h"

// The waits of the connection; tests shorten them.
struct UsbApiSettings {
  // Before the first open attempt, so that a dongle that has just arrived
  // has settled.
  std::chrono::milliseconds initial_wait{3100};
  // After an enumeration that found nothing.
  std::chrono::milliseconds enumerate_pause{300};
  // Bound of one read, so that stop_threads takes effect promptly.
  std::chrono::milliseconds read_timeout{100};
  // How long one command may hold the write path before the connection
  // counts as stuck (a write that does not return).
  std::chrono::milliseconds write_stuck_after{1500};
};

// The HID connection (see ITovinUSBApi). Owns a reader thread, which opens
// the device and routes its reports, and an audio thread, which turns audio
// reports into PCM frames; both detached. A restart's threads first wait
// for the previous ones to end, so at most one reader ever holds the device
// and one assembler sees the audio.
//
// Exit codes when a lock starves: 114 (listener registry, on delivery),
// 115 (audio report queue), 117 (a write that does not return), through the
// environment's exit_process. Commands take turns at the write path
// (write_turns.h): a burst of them waits in line, and one that finds the
// line full is dropped with a log line; contention never ends the process.
//
// Lock order: a listener's own mutex is taken only inside general_mutex_ or
// audio_mutex_, never the other way round; write_mutex_ is never taken
// while general_mutex_, audio_mutex_ or queue_mutex_ is held (the stop-audio
// command goes out after they are released), so a listener may send a
// command while holding its own mutex. threads_mutex_ is held only while
// pause_mutex_ is passed to wake the pauses, and nothing is taken while
// pause_mutex_ is held; queue_mutex_ is taken with no other lock of the
// connection's held.
//
// Nothing polls: the audio thread sleeps on queue_filled_ until the reader
// queues a report, and the reader blocks in the device's read (bounded by
// read_timeout, so that a stop is seen).
class usb_api final : public ITovinUSBApi {
 public:
  // The device is found and opened through `env`'s HID backend; `env`
  // outlives the connection.
  explicit usb_api(platform::Env& env, UsbApiSettings settings = {});
  // Stops the threads and waits for them (the process-wide connection is
  // never destroyed).
  ~usb_api() override;

  void register_listener(std::condition_variable* key, HidListener* listener) override;
  bool unregister_listener(std::condition_variable* key) override;
  void start_threads() override;
  void stop_threads() override;
  void reset_listeners() override;
  void set_aux_flag(bool flag) override { aux_flag_ = flag; }
  void send_command(HidCommand command) override;

  // True between start_threads and the end of the reader thread.
  bool running() const { return running_; }

 private:
  static constexpr int kQueueCapacity = 100;
  struct ReportBatch {
    uint8_t reports[kQueueCapacity][kHidReportSize];
    int count = 0;
  };
  using ListenerMap = std::map<std::condition_variable*, HidListener*>;
  friend struct UsbApiLocks;  // tests hold the locks to starve a path

  // Reader thread (usb_api_reader.cc).
  void reader_main(uint64_t generation);
  std::unique_ptr<platform::HidDevice> connect(uint64_t generation);
  std::vector<platform::HidDeviceInfo> enumerate(uint64_t generation);
  // The first of the dongle's report interfaces that opens (vendor-defined
  // collections first, keyboards and mice never), or null.
  std::unique_ptr<platform::HidDevice> open_report_interface(
      const std::vector<platform::HidDeviceInfo>& devices);
  void read_loop(uint64_t generation, platform::HidDevice& device);
  void queue_audio_report(const uint8_t (&report)[kHidReportSize]);
  void close_device(std::unique_ptr<platform::HidDevice> device);

  // Audio thread and deliveries (usb_api_delivery.cc).
  void audio_main(uint64_t generation);
  // Waits until audio reports are queued and moves them all into `batch`;
  // false when the threads of `generation` are to end instead.
  bool take_queued_reports(uint64_t generation, ReportBatch& batch);
  void deliver_general(const uint8_t (&report)[kHidReportSize]);
  void deliver_audio(const uint8_t* frame);
  int deliver_to(const ListenerMap& listeners, const uint8_t* bytes, size_t size, uint32_t kind);
  void on_notify_busy();
  // Writes one output report (the caller holds the turn).
  void write_report(const HidCommand& command);

  // Thread lifecycle (usb_api.cc). `busy` is reader_busy_ or audio_busy_.
  void launch(uint64_t generation, bool usb_api::*busy, void (usb_api::*body)(uint64_t));
  void run_in_turn(uint64_t generation, bool usb_api::*busy, void (usb_api::*body)(uint64_t));
  // Clears running when `generation` is still the current run; true then.
  bool end_run(uint64_t generation);

  bool should_run(uint64_t generation) const;
  // Sleeps `duration` unless the threads of `generation` are told to end
  // first; true when they may go on.
  bool pause_while_running(uint64_t generation, std::chrono::milliseconds duration);
  // Wakes the threads' pauses, or every wait of theirs (the audio thread's
  // too), to test whether they should still run. A start wakes only the
  // pauses: the audio thread of a stopped run has been woken by the stop.
  void wake_pauses();
  void wake_waits();

  platform::Env& env_;
  const UsbApiSettings settings_;

  WriteTurns write_turns_;    // orders the commands
  std::mutex write_mutex_;    // serialises a write and the device's close
  std::mutex queue_mutex_;    // guards data_queue1_
  std::condition_variable queue_filled_;  // with queue_mutex_: reports queued, or stop
  std::mutex general_mutex_;  // guards general_listeners_
  std::mutex audio_mutex_;    // guards audio_listeners_
  ListenerMap general_listeners_;
  ListenerMap audio_listeners_;
  ReportBatch data_queue1_;

  std::atomic<bool> running_{false};
  std::atomic<bool> audio_wanted_{false};
  std::atomic<bool> aux_flag_{false};
  // The open device, for writers; the reader thread owns it and clears this
  // under write_mutex_ before closing it.
  std::atomic<platform::HidDevice*> device_{nullptr};
  std::atomic<int> notify_failures_{0};
  std::atomic<int> queue_failures_{0};
  std::atomic<uint64_t> generation_{0};
  std::string device_path_;  // reader threads only; they never overlap

  // Guards the fields below and the end of running; the threads_changed_
  // wake-up goes out under it, so that the destructor cannot outrun it.
  std::mutex threads_mutex_;
  std::condition_variable threads_changed_;
  int threads_alive_ = 0;     // started and not yet ended, waiting ones too
  bool reader_busy_ = false;  // a reader is past its turn and not ended
  bool audio_busy_ = false;
  std::mutex pause_mutex_;
  std::condition_variable pause_wake_;
};
