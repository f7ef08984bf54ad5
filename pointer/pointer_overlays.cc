// The effects of a hold or a preview: the mode's effect program, the
// motion samples that move the cursor meanwhile, and their end.
#include "device/pen_protocol.h"
#include "events/event_hub.h"
#include "pointer/pen_pointer_tools.h"
#include "pointer/pointer_modes.h"

namespace {
constexpr uint32_t kNudgeMs = 20;
constexpr uint32_t kEffectLingerMs = 500;
}  // namespace

void PenPointerTools::start_overlay(uint32_t preview) {
  using namespace pointer_modes;
  pointer_console("type_:" + std::to_string(mode_));
  cancel(overlay_stop_timer_);
  if (nudges_cursor(mode_)) nudge_cursor();
  const std::string folder = env_.module_directory();
  const std::string command = effect_command(mode_, folder);
  if (!command.empty()) effects_->start(command, effect_program(mode_, folder));
  if (mode_ == kLaser) return;
  if (preview == 0) send_command(pen_protocol::kCmdMotion, 1, 1);
  overlay_active_ = true;
  arm(overlay_stop_timer_, kEffectLingerMs, &PenPointerTools::stop_overlays);
  raise_pointer_position(effect_started_kind(mode_));
}

void PenPointerTools::stop_overlays() {
  const bool was_active = overlay_active_;
  overlay_active_ = false;
  cancel(overlay_stop_timer_);
  effects_->end_all();
  if (input_) input_->release_pointer_grab();
  if (was_active) raise_pointer_position(pointer_modes::kEffectEnded);
}

// The cursor visits the desktop's corner for a moment and comes back before
// these effects start, as the pen's own software has always done.
void PenPointerTools::nudge_cursor() {
  if (!input_) return;
  const std::optional<platform::ScreenPoint> position = input_->cursor_position();
  if (!position) return;
  input_->move_cursor_to({0, 0});
  env_.sleep_ms(kNudgeMs);
  input_->move_cursor_to(*position);
}

void PenPointerTools::raise_pointer_position(int32_t kind) {
  if (kind == pointer_modes::kNoPosition) return;
  MouseEventArgs args;
  args.kind = kind;
  if (input_) {
    if (const auto position = input_->cursor_position()) {
      args.x = position->x;
      args.y = position->y;
    }
  }
  EventHub::raise(hub_.mouse_event, args);
}
