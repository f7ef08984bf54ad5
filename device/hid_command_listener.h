#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device/hid_listener.h"
#include "device/tovin_usb_api.h"

class EventHub;

// The device-event listener (HidCommandListener): a thread that takes the
// dongle's device-event reports (and the broadcast link reports) from the
// HID connection and raises each as an HIDEventArgs on the hub,
// asynchronously and in order. One thread after another runs for the life
// of the control; they share one key and one record, so they never overlap.
//
// Thread rules: start from any thread but the listener's own (it returns
// once the new thread has started); stop and running from any thread; join
// and the destructor from any thread but the listener's.
class HidListenerControl {
 public:
  static constexpr std::chrono::milliseconds kRestartPause{2000};

  // `api` and `hub` outlive the control.
  HidListenerControl(ITovinUSBApi& api, EventHub& hub,
                     std::chrono::milliseconds restart_pause = kRestartPause);
  // Stops the listener and waits for its thread to end.
  ~HidListenerControl();
  HidListenerControl(const HidListenerControl&) = delete;
  HidListenerControl& operator=(const HidListenerControl&) = delete;

  // Starts the listener thread (detached). When one runs, stops it, sleeps
  // the restart pause and waits for it to end first.
  void start();
  // Asks the listener thread to end (it unregisters and stops the
  // connection's threads); returns at once.
  void stop();
  // Stops the listener and waits for its thread to end.
  void join();
  bool running() const { return running_; }

 private:
  // The listener thread's body.
  void listen();
  // Waits for the next report; false once the listener is to end.
  bool next_report(HidDelivery& report);
  void handle(const HidDelivery& report);
  void wait_until_ended();

  ITovinUSBApi& api_;
  EventHub& hub_;
  const std::chrono::milliseconds restart_pause_;

  std::condition_variable cv_;  // the key the listener is registered under
  std::mutex mutex_;            // guards listener_'s queue
  std::atomic<bool> running_{false};
  // Kept for the life of the control, not of one thread: should the
  // connection fail to unregister it, it must stay valid.
  HidListener listener_{kListenerDeviceEvents, &mutex_};

  std::mutex start_mutex_;  // one start at a time
  // A listener thread is alive; the wake-up goes out under life_mutex_, so
  // that a waiter may destroy the control as soon as it sees false.
  std::mutex life_mutex_;
  std::condition_variable life_changed_;
  bool thread_alive_ = false;  // guarded by life_mutex_
};
