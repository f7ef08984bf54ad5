// The controller's hot keys: the presenter's page turns, which lead to a
// slide snapshot half a second after the last of them while a recording
// runs, and the pointer tools' reports, which go to the client.
#include <iostream>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "service/main_controller.h"

namespace {

// The kinds of HotkeyEventArgs.
constexpr int32_t kPageUp = 0;
constexpr int32_t kPageDown = 1;
constexpr int32_t kFirstPointerMode = 2;  // pointer mode 0; kinds 2 to 6 are modes 0 to 4
constexpr int32_t kLastPointerMode = 6;
constexpr int32_t kTriplePress = 7;       // value: the pointer mode

void send_type(OutgoingName name, int32_t type) {
  Json::Value data;
  data["type"] = type;
  send_reply(name, data);
}

}  // namespace

void MainController::on_hotkey(const void*, HotkeyEventArgs& args) {
  if (args.kind == kPageUp || args.kind == kPageDown) {
    arm_page_timer();
  } else if (args.kind >= kFirstPointerMode && args.kind <= kLastPointerMode) {
    send_type(kOutHckLaserSwitch, args.kind - kFirstPointerMode);
  } else if (args.kind == kTriplePress) {
    send_type(kOutHckLaserDoubleClick, args.value);
  }
}

// A burst of page turns less than the delay apart asks for one snapshot,
// after the last of them: each turn replaces the timer of the one before.
void MainController::arm_page_timer() {
  if (!recorder_ || !recorder_->is_recording() || recorder_->is_paused()) return;
  std::lock_guard<std::mutex> lock(page_timer_mutex_);
  if (page_timer) page_timer->stop();
  page_timer = std::make_unique<Poco::Timer>(timings_.page_turn_delay_ms, 0);
  page_timer->start(Poco::TimerCallback<MainController>(*this, &MainController::page_turn_tick));
}

void MainController::page_turn_tick(Poco::Timer&) {
  std::cout << recorder_->duration() << std::endl;
  if (vad_recorder_) vad_recorder_->snapshot(int(recorder_->duration()), true);
}
