#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "speech/orna/orna.h"

// A listener that keeps every event an agent raises, each described in a
// short line ("state 2", "wakeup", "vad 0", "result next_slide",
// "error 20002", ...), and lets a test wait for them. Safe from any thread.
class EventRecorder final : public orna::ORNAListener {
 public:
  void onEvent(const orna::ORNAEvent& event) override;

  std::vector<std::string> lines() const;
  std::vector<orna::ORNAEvent> events() const;
  // Waits until an event described as `line` has come at or after index
  // `from`; its index, or -1 after `timeout`.
  int wait_for(const std::string& line, size_t from = 0,
               std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<orna::ORNAEvent> events_;
  std::vector<std::string> lines_;
};

// The command of a result event of our engine ("next_slide"); empty for
// any other event.
std::string result_command(const orna::ORNAEvent& event);
