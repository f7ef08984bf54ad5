#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device/hid_listener.h"
#include "device/tovin_usb_api.h"

// The device-event listener: a thread that takes the dongle's device-event
// reports (and the broadcast link reports) from the HID connection and
// raises each as an HIDEventArgs on the hub, asynchronously and in order.

// What one listener thread after another shares. The process-wide one is
// created on first use and never destroyed; tests make their own.
struct HidListenerControl {
  std::condition_variable cv;  // the key the listener is registered under
  std::mutex mutex;            // guards `listener`'s queue
  std::atomic<bool> running{false};
  // Kept for the life of the control, not of one thread: should the
  // connection fail to unregister it, it must stay valid.
  HidListener listener{kListenerDeviceEvents, &mutex};

  std::mutex start_mutex;  // one start at a time
  // A listener thread is alive; the wake-up goes out under life_mutex, so
  // that a waiter may destroy the control as soon as it sees false.
  std::mutex life_mutex;
  std::condition_variable life_changed;
  bool thread_alive = false;  // guarded by life_mutex
};

HidListenerControl& hid_listener_control();

// Starts the listener thread (detached) for `control` on `api`. When one
// runs, stops it, sleeps `restart_pause` and waits for it to end first.
// Returns once the new thread has started. Safe from any thread but the
// listener's own.
void start_hid_command_listener(HidListenerControl& control, ITovinUSBApi& api,
                                std::chrono::milliseconds restart_pause);
// Asks the listener thread to end (it unregisters and stops the
// connection's threads); returns at once. Safe from any thread.
void stop_hid_command_listener(HidListenerControl& control);
// Stops the listener and waits for its thread to end.
void join_hid_command_listener(HidListenerControl& control);

// The process-wide listener on get_usb_api(), restarting after 2 s.
void start_hid_command_listener();
void stop_hid_command_listener();

// The listener thread's body.
class HidCommandListener {
 public:
  HidCommandListener(HidListenerControl& control, ITovinUSBApi& api)
      : control_(control), api_(api) {}
  void run();

 private:
  // Waits for the next report; false once the listener is to end.
  bool next_report(HidDelivery& report);
  void handle(const HidDelivery& report);

  HidListenerControl& control_;
  ITovinUSBApi& api_;
};
