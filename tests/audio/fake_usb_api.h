#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/tovin_usb_api.h"

// A HID connection that records what it is asked and delivers frames the
// way the real one does: under the connection's own lock, pushed under the
// listener's mutex, then a notification of its key.
class FakeUsbApi : public ITovinUSBApi {
 public:
  void register_listener(std::condition_variable* key, HidListener* listener) override;
  bool unregister_listener(std::condition_variable* key) override;
  void start_threads() override { add("start_threads"); }
  void stop_threads() override { add("stop_threads"); }
  void reset_listeners() override {}
  void set_aux_flag(bool) override {}
  void send_command(HidCommand command) override;

  // Makes unregister_listener fail and keep the key, like a busy registry.
  void refuse_unregister() { refuse_unregister_ = true; }

  // Delivers one frame to every registered audio listener; false when none
  // was registered or its queue was full.
  bool deliver(const std::vector<uint8_t>& frame);
  // Waits until every registered listener's queue is empty.
  void wait_until_taken();
  size_t registered();

  // Calls in order: "register 1", "unregister", "start_threads",
  // "command 8/1/2", ...
  std::vector<std::string> calls();
  int count(const std::string& call);
  // Waits until `call` has been made `times` times.
  bool wait_for(const std::string& call, int times = 1);

 private:
  void add(const std::string& call);

  std::mutex mutex_;  // the registry, as the connection's audio lock
  std::map<std::condition_variable*, HidListener*> listeners_;
  bool refuse_unregister_ = false;

  std::mutex calls_mutex_;
  std::condition_variable calls_changed_;
  std::vector<std::string> calls_;
};
