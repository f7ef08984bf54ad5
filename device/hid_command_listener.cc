#include "device/hid_command_listener.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "events/event_hub.h"
#include "log/log_line.h"

namespace {

constexpr std::chrono::milliseconds kRestartPause{2000};

void wait_until_ended(HidListenerControl& control) {
  std::unique_lock<std::mutex> lock(control.life_mutex);
  control.life_changed.wait(lock, [&] { return !control.thread_alive; });
}

void run_listener(HidListenerControl& control, ITovinUSBApi& api) {
  HidCommandListener(control, api).run();
  std::lock_guard<std::mutex> lock(control.life_mutex);
  control.thread_alive = false;
  control.life_changed.notify_all();
}

}  // namespace

HidListenerControl& hid_listener_control() {
  static auto* control = new HidListenerControl;
  return *control;
}

void start_hid_command_listener(HidListenerControl& control, ITovinUSBApi& api,
                                std::chrono::milliseconds restart_pause) {
  std::lock_guard<std::mutex> lock(control.start_mutex);
  if (control.running) {
    stop_hid_command_listener(control);
    std::this_thread::sleep_for(restart_pause);
  }
  // Both threads use the same key and record; they must never overlap.
  wait_until_ended(control);
  control.running = true;
  std::lock_guard<std::mutex> life(control.life_mutex);
  try {
    std::thread([&control, &api] { run_listener(control, api); }).detach();
    control.thread_alive = true;
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start the hid listener: " << e.what();
    control.running = false;
  }
}

void stop_hid_command_listener(HidListenerControl& control) {
  if (!control.running) return;
  {
    // Set under the mutex, so the listener cannot miss it between testing
    // its wait predicate and starting to wait.
    std::lock_guard<std::mutex> lock(control.mutex);
    control.running = false;
  }
  control.cv.notify_all();
}

void join_hid_command_listener(HidListenerControl& control) {
  stop_hid_command_listener(control);
  wait_until_ended(control);
}

void start_hid_command_listener() {
  start_hid_command_listener(hid_listener_control(), *get_usb_api(), kRestartPause);
}

void stop_hid_command_listener() { stop_hid_command_listener(hid_listener_control()); }

void HidCommandListener::run() {
  {
    std::lock_guard<std::mutex> lock(control_.mutex);
    control_.listener.clear();
  }
  api_.register_listener(&control_.cv, &control_.listener);
  api_.start_threads();
  HidDelivery report;
  while (next_report(report)) handle(report);
  api_.unregister_listener(&control_.cv);
  api_.stop_threads();
}

bool HidCommandListener::next_report(HidDelivery& report) {
  std::unique_lock<std::mutex> lock(control_.mutex);
  control_.cv.wait(lock, [&] { return !control_.running || control_.listener.pending() > 0; });
  if (!control_.running) return false;
  return control_.listener.pop(report);
}

void HidCommandListener::handle(const HidDelivery& delivery) {
  // Handled without the mutex: the connection can queue the next report
  // meanwhile, and a command sent here may wait for the write lock.
  uint8_t report[kHidReportSize] = {};
  std::memcpy(report, delivery.bytes, std::min<size_t>(delivery.size, kHidReportSize));
  const auto args = parse_hid_event(report);
  if (!args) {
    LogLine(kLogError) << "hid_cmd_parse error!";
    return;
  }
  if (args->kind == kReportLinkSuccess) {
    api_.send_command(device_info_command());
    std::cout << "HID_LINK_SUCCESS" << std::endl;
  }
  event_hub().raise_async_in_order(event_hub().hid_event, *args);
}
