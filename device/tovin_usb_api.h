#pragma once
#include <condition_variable>

#include "device/hid_listener.h"
#include "device/hid_report.h"

// The HID connection to the dongle: the only way the rest of the system
// reaches the device. Every method is safe from any thread and returns
// without throwing.
class ITovinUSBApi {
 public:
  virtual ~ITovinUSBApi() = default;
  ITovinUSBApi(const ITovinUSBApi&) = delete;
  ITovinUSBApi& operator=(const ITovinUSBApi&) = delete;

  // Registers `listener` under `key` (the condition variable its owner
  // waits on); a key already present gets the new record. Kind 1 receives
  // decoded PCM frames and marks audio as wanted; other kinds receive the
  // reports of their kind and every broadcast report. Does nothing when the
  // registry stays busy for a few milliseconds.
  virtual void register_listener(std::condition_variable* key, HidListener* listener) = 0;
  // Removes `key`. When the last audio listener leaves while a general
  // listener remains, asks the pen to stop streaming audio. Returns false
  // only when the registry stayed busy and `key` may still be registered:
  // its record must then stay alive.
  virtual bool unregister_listener(std::condition_variable* key) = 0;
  // Starts the reader and audio threads unless they run; any number of
  // parties may call it.
  virtual void start_threads() = 0;
  // Asks both threads to end; returns at once.
  virtual void stop_threads() = 0;
  // Stops the threads and drops every non-audio listener, provided the
  // registry is free at once (otherwise the listeners stay).
  virtual void reset_listeners() = 0;
  virtual void set_aux_flag(bool flag) = 0;
  // Sends a command when the device is open; commands leave one at a time
  // and at least 150 µs apart.
  virtual void send_command(HidCommand command) = 0;

 protected:
  ITovinUSBApi() = default;
};
