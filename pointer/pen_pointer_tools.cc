/*
 * Implements the pointer tools' control side. start opens the pointer input and launches the
 * report thread, set_flag and query_device_mode come from other threads, and timed actions run on
 * the scheduler's worker. Every entry point takes mutex_ before it touches shared state. arm wraps
 * each delayed action so that it also runs under mutex_, and only if its timer was not cancelled
 * or replaced meanwhile.
 */
#include "pointer/pen_pointer_tools.h"

#include <iostream>
#include <system_error>

#include "device/pen_protocol.h"
#include "events/event_hub.h"
#include "log/log_line.h"
#include "pointer/pointer_modes.h"

namespace {
// An unanswered mode query is sent once more after this delay.
constexpr uint32_t kModeRetryMs = 1000;
// The gap between repeated mode commands, slept with mutex_ held.
constexpr uint32_t kModeRepeatMs = 100;
}  // namespace

void pointer_console(const std::string& line) {
  std::cout << (line + "\n") << std::flush;
}

PenPointerTools::PenPointerTools(platform::Env& env, ITovinUSBApi& usb, EventHub& hub)
    : env_(env), usb_(usb), hub_(hub), effects_(EffectPrograms::create(env)) {}

PenPointerTools::~PenPointerTools() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // running_ is changed under queue_mutex_, so the report thread waiting on reports_ cannot miss
    // it between its check and its wait.
    running_ = false;
  }
  reports_.notify_all();
  if (report_thread_.joinable()) report_thread_.join();
}

void PenPointerTools::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_timer_ = mode_query_timer_ = overlay_stop_timer_ = click_timer_ =
        TimerScheduler::kNoTimer;
    std::string why_not;
    input_ = env_.open_pointer_input(&why_not);
    if (!input_) LogLine(kLogInfo) << "the pen moves and clicks nothing: " << why_not;
  }
  // A second start only reopens the input, because the report thread already runs.
  if (report_thread_.joinable()) return;
  running_ = true;
  try {
    report_thread_ = std::thread([this] { take_reports(); });
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start the pointer tools' thread: " << e.what();
    // On failure running_ goes back to false. The destructor then has no thread to join, and a
    // later start tries again.
    running_ = false;
  }
}

void PenPointerTools::set_flag(uint32_t mode, uint32_t preview) {
  using namespace pointer_modes;
  std::lock_guard<std::mutex> lock(mutex_);
  pointer_console("set_flag:" + std::to_string(mode));
  mode_ = mode;
  // Each mode that needs mouse mode gets a fresh tracker, so roll and smoothing start over.
  if (needs_mouse_mode(mode)) tracker_ = std::make_unique<MotionTracker>();
  // The pen is told only when the needed device mode differs from device_mouse_mode_; laser and
  // narrow spot send it twice, 100 ms apart.
  if (device_mouse_mode_ != needs_mouse_mode(mode)) {
    const uint8_t device_mode =
        needs_mouse_mode(mode) ? pen_protocol::kPointerMouse : pen_protocol::kPointerLaser;
    for (int sent = 0; sent < mode_command_repeats(mode); ++sent) {
      if (sent > 0) env_.sleep_ms(kModeRepeatMs);
      send_command(pen_protocol::kCmdPointerMode, 1, device_mode);
    }
  }
  // A preview starts the mode's effect overlay, except in laser mode.
  if (preview != 0 && mode != kLaser) start_overlay(preview);
  ask_device_mode();
  // The hotkey kind is the mode plus 2: mode 1 raises kind 3.
  raise_hotkey(int32_t(mode) + 2, 0);
}

void PenPointerTools::query_device_mode() {
  std::lock_guard<std::mutex> lock(mutex_);
  ask_device_mode();
}

void PenPointerTools::ask_device_mode() {
  // on_mode_retry resends only while this flag stays false.
  mode_reply_seen_ = false;
  send_command(pen_protocol::kCmdPointerModeQuery);
  // The previous retry is cancelled before arming, so only one is pending at a time.
  cancel(mode_query_timer_);
  arm(mode_query_timer_, kModeRetryMs, &PenPointerTools::on_mode_retry);
}

void PenPointerTools::on_mode_retry() {
  if (!mode_reply_seen_) send_command(pen_protocol::kCmdPointerModeQuery);
}

void PenPointerTools::arm(Id& timer, uint32_t delay_ms, Action action) {
  // The lambda captures the timer field by reference and checks and clears the member itself.
  // timer != id also catches a timer re-armed with a new id.
  timer = scheduler_.add(delay_ms, [this, &timer, action](Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancelled after it fell due, while it waited for the lock.
    if (timer != id) return;
    timer = TimerScheduler::kNoTimer;
    (this->*action)();
  });
}

void PenPointerTools::cancel(Id& timer) {
  // Removing may come too late for an action already due; setting the field to none makes that
  // action return once it gets mutex_.
  scheduler_.remove(timer);
  timer = TimerScheduler::kNoTimer;
}

void PenPointerTools::send_command(uint8_t code, uint8_t length, uint8_t data) {
  // length and data default to 0, which gives a command without payload.
  usb_.send_command(make_hid_command(code, length, data));
}

void PenPointerTools::raise_hotkey(int32_t kind, int32_t value) {
  HotkeyEventArgs args;
  args.kind = kind;
  args.value = value;
  EventHub::raise(hub_.hotkey_event, args);
}

std::unique_ptr<PointerTools> create_pointer_tools(platform::Env& env, ITovinUSBApi& usb,
                                                   EventHub& hub) {
  return std::make_unique<PenPointerTools>(env, usb, hub);
}
