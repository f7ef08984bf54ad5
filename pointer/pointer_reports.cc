// The report thread: the pen's pointer-status reports and the connection's
// link report, one at a time.
#include <cstdio>
#include <cstring>
#include <exception>

#include "device/pen_protocol.h"
#include "log/log_line.h"
#include "pointer/pen_pointer_tools.h"
#include "pointer/pointer_modes.h"

namespace {
// A press in mouse mode still down after this long starts the mode's effect through on_hold.
constexpr uint32_t kHoldMs = 100;
// The click goes out this long after the release, so a triple press reported meanwhile can cancel
// it.
constexpr uint32_t kClickDelayMs = 300;
// Each motion sample pushes the end of the effects this far ahead: they end a second after the
// last sample.
constexpr uint32_t kMotionLingerMs = 1000;
constexpr size_t kMotionSampleBytes = 24;
}  // namespace

// The listener is emptied under the queue lock before it is registered. Each report is handled
// under mutex_, and a throwing handler is printed without ending the loop, which stops only when
// next_report returns false.
void PenPointerTools::take_reports() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    listener_.clear();
  }
  usb_.register_listener(&reports_, &listener_);
  HidDelivery report;
  while (next_report(report)) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      handle_report(report);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pointer report failed: %s\n", e.what());
    }
  }
  if (!usb_.unregister_listener(&reports_)) {
    LogLine(kLogError) << "the pointer tools' listener stays registered";
  }
}

// Returns false once running_ is cleared, even with reports still queued, so a shutdown drops
// them.
bool PenPointerTools::next_report(HidDelivery& report) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  reports_.wait(lock, [&] { return !running_ || listener_.pending() > 0; });
  return running_ && listener_.pop(report);
}

// Byte 0 picks the handler and byte 1 is the payload length. The buffer starts zero-filled, so
// bytes past a short length read as zero.
void PenPointerTools::handle_report(const HidDelivery& report) {
  using namespace pen_protocol;
  // A length the device cannot have sent reads as an empty payload.
  uint8_t payload[kMaxReportPayload] = {};
  const uint8_t length = report.bytes[1];
  if (length <= kMaxReportPayload) {
    std::memcpy(payload, report.bytes + kReportPayloadOffset, length);
  }
  switch (report.bytes[0]) {
    case kReportPointerMode:
      on_pointer_mode(payload[0]);
      break;
    case kReportButton:
      on_button(payload[0]);
      break;
    case kReportMotion:
    {
      uint8_t sample[kMotionSampleBytes];
      std::memcpy(sample, payload, sizeof sample);
      on_motion(sample);
      break;
    }
    case kReportLinkSuccess:
      pointer_console("HID_LINK_SUCCESS");
      break;
    default:
      break;
  }
}

// Any reply cancels the pending re-query. Only the laser reply changes mode_, sends the motion
// command with 0 as a release does, and raises hot key 2 (mode 0 plus 2).
void PenPointerTools::on_pointer_mode(uint8_t mode) {
  using namespace pen_protocol;
  cancel(mode_query_timer_);
  mode_reply_seen_ = true;
  if (mode == kPointerMouse) {
    device_mouse_mode_ = true;
    pointer_console("mouse");
  } else if (mode == kPointerLaser) {
    device_mouse_mode_ = false;
    mode_ = pointer_modes::kLaser;
    pointer_console("laser");
    send_command(kCmdMotion, 1, 0);
    raise_hotkey(int32_t(pointer_modes::kLaser) + 2, 0);
  }
}

void PenPointerTools::on_button(uint8_t status) {
  using namespace pen_protocol;
  pointer_console("HID_MOUSE_BTN_STATUS");
  switch (status) {
    case kButtonPress:
      pointer_console("on");
      pointer_console(std::string("is_mouse_:") + (device_mouse_mode_ ? "1" : "0"));
      button_down_ = true;
      if (!device_mouse_mode_) break;
      cancel(hold_timer_);
      cancel(click_timer_);
      arm(hold_timer_, kHoldMs, &PenPointerTools::on_hold);
      break;
    case kButtonRelease:
      pointer_console("off");
      button_down_ = false;
      cancel(hold_timer_);
      if (!device_mouse_mode_) break;
      send_command(kCmdMotion, 1, 0);
      cancel(click_timer_);
      // A hold that started an effect is no click.
      if (!overlay_active_) arm(click_timer_, kClickDelayMs, &PenPointerTools::on_click);
      // Comes after the click test because it clears overlay_active_. For example, a release 60 ms
      // after the press finds the hold cancelled and no effect active, so it clicks 300 ms later.
      stop_overlays();
      break;
    case kButtonTriple:
      pointer_console("trible");
      cancel(click_timer_);
      // This case skips the device_mouse_mode_ test, so it also fires in laser mode.
      raise_hotkey(7, int32_t(mode_));
      break;
    default:
      break;
  }
}

// Without a tracker the motion command with 0 goes out again. With one, the first two outputs
// become cursor steps, and two zero steps move nothing.
void PenPointerTools::on_motion(const uint8_t (&payload)[24]) {
  if (!tracker_) send_command(pen_protocol::kCmdMotion, 1, 0);
  cancel(overlay_stop_timer_);
  if (tracker_) {
    const std::array<float, 3> m = tracker_->feed(parse_motion_sample(payload));
    const int32_t dx = cursor_step(m[0]);
    const int32_t dy = cursor_step(m[1]);
    if (input_ && (dx != 0 || dy != 0)) input_->move_by(dx, dy);
  }
  arm(overlay_stop_timer_, kMotionLingerMs, &PenPointerTools::stop_overlays);
}

// Each hold gets a fresh tracker. A press released, or the device left mouse mode, within kHoldMs
// ends the effects instead.
void PenPointerTools::on_hold() {
  if (device_mouse_mode_ && button_down_) {
    tracker_ = std::make_unique<MotionTracker>();
    start_overlay(0);
  } else {
    stop_overlays();
  }
}

void PenPointerTools::on_click() {
  pointer_console("click");
  if (!input_) return;
  input_->press_left();
  input_->release_left();
}
