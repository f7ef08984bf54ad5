#pragma once
#include <mutex>
#include <ostream>

#include "speech/orna/orna.h"
#include "speech/tovin_orna_console.h"

// Reduces the engine's events to the console callback's codes (1 ready,
// 2 working, 3 idle, 4 a result's text) and writes the others as console
// lines on `out`. Events come on the engine's threads, possibly two
// agents' at once while one is replaced: lines are written whole under a
// lock, which is not held while the callback runs.
class TovinORNAListener final : public orna::ORNAListener {
 public:
  TovinORNAListener(TovinORNAConsole::Callback callback, std::ostream& out)
      : callback_(std::move(callback)), out_(out) {}
  ~TovinORNAListener() override = default;

  void onEvent(const orna::ORNAEvent& event) override;
  // Writes whole `lines` on the console's stream; any thread.
  void write(const std::string& lines);

 private:
  void on_result(const orna::ORNAEvent& event);
  void on_state(int state);
  void on_voice_activity(int edge);
  void call_back(int code, const std::string& text);

  const TovinORNAConsole::Callback callback_;
  std::mutex out_mutex_;
  std::ostream& out_;  // guarded by out_mutex_
};
