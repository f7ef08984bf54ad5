#pragma once
// The pointer tools' implementation, behind create_pointer_tools. Not for
// other components: they use pointer_tools.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/hid_listener.h"
#include "pointer/effect_programs.h"
#include "pointer/motion_tracker.h"
#include "pointer/pointer_tools.h"
#include "pointer/timer_scheduler.h"

// Pointer modes and what each needs: see pointer_modes.h.
//
// Threads: the report thread (pen reports), the scheduler's worker (the
// delayed actions), the client's (set_flag) and the device events'
// (query_device_mode). Everything they share is guarded by mutex_, held
// for the whole of a report, an action or a call, device commands, sleeps
// and the end of the effect programs included; so they happen one at a
// time, in order. The report queue has a lock of its own (queue_mutex_),
// so the HID connection never waits for mutex_.
// Writes one of the pointer tools' console lines to standard output.
void pointer_console(const std::string& line);

class PenPointerTools final : public PointerTools {
 public:
  using Id = TimerScheduler::Id;

  PenPointerTools(platform::Env& env, ITovinUSBApi& usb, EventHub& hub);
  // Ends the report thread and the scheduler (the service never does; tests
  // do). Not from either of them.
  ~PenPointerTools() override;

  void start() override;
  void set_flag(uint32_t mode, uint32_t preview) override;
  void query_device_mode() override;

 private:
  using Action = void (PenPointerTools::*)();

  // The report thread (pointer_reports.cc).
  void take_reports();
  bool next_report(HidDelivery& report);
  void handle_report(const HidDelivery& report);
  void on_pointer_mode(uint8_t mode);
  void on_button(uint8_t status);
  void on_motion(const uint8_t (&payload)[24]);

  // The delayed actions, run with mutex_ held.
  void on_hold();
  void on_click();
  void on_mode_retry();

  // The effects (pointer_overlays.cc), with mutex_ held.
  void start_overlay(uint32_t preview);
  void stop_overlays();
  void nudge_cursor();
  void raise_pointer_position(int32_t kind);

  // With mutex_ held.
  void arm(Id& timer, uint32_t delay_ms, Action action);
  void cancel(Id& timer);
  void send_command(uint8_t code, uint8_t length = 0, uint8_t data = 0);
  void ask_device_mode();
  void raise_hotkey(int32_t kind, int32_t value);

  platform::Env& env_;
  ITovinUSBApi& usb_;
  EventHub& hub_;

  // The effect programs started; their own lock, so the exit hook can end
  // them whatever holds mutex_.
  const std::shared_ptr<EffectPrograms> effects_;

  std::mutex mutex_;
  std::unique_ptr<platform::PointerInput> input_;  // null without a desktop
  bool device_mouse_mode_ = false;
  bool button_down_ = false;
  bool mode_reply_seen_ = false;
  std::unique_ptr<MotionTracker> tracker_;
  Id hold_timer_ = TimerScheduler::kNoTimer;
  Id mode_query_timer_ = TimerScheduler::kNoTimer;
  Id overlay_stop_timer_ = TimerScheduler::kNoTimer;
  Id click_timer_ = TimerScheduler::kNoTimer;
  uint32_t mode_ = 1;
  bool overlay_active_ = false;  // from an effect's start to stop_overlays

  std::mutex queue_mutex_;  // the listener's queue and running_
  std::condition_variable reports_;
  HidListener listener_{kListenerPointerStatus, &queue_mutex_};
  std::atomic<bool> running_{false};
  std::thread report_thread_;

  // Last: its worker runs actions on everything above, and ends first.
  TimerScheduler scheduler_;
};
