#include "device/hid_command_listener.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "events/event_hub.h"
#include "log/log_line.h"

HidListenerControl::HidListenerControl(ITovinUSBApi& api, EventHub& hub,
                                       std::chrono::milliseconds restart_pause)
    : api_(api), hub_(hub), restart_pause_(restart_pause) {}

HidListenerControl::~HidListenerControl() { join(); }

void HidListenerControl::wait_until_ended() {
  std::unique_lock<std::mutex> lock(life_mutex_);
  life_changed_.wait(lock, [&] { return !thread_alive_; });
}

void HidListenerControl::start() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (running_) {
    stop();
    std::this_thread::sleep_for(restart_pause_);
  }
  // Both threads use the same key and record; they must never overlap.
  wait_until_ended();
  running_ = true;
  std::lock_guard<std::mutex> life(life_mutex_);
  try {
    std::thread([this] {
      listen();
      std::lock_guard<std::mutex> lock(life_mutex_);
      thread_alive_ = false;
      life_changed_.notify_all();
    }).detach();
    thread_alive_ = true;
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start the hid listener: " << e.what();
    running_ = false;
  }
}

void HidListenerControl::stop() {
  if (!running_) return;
  {
    // Set under the mutex, so the listener cannot miss it between testing
    // its wait predicate and starting to wait.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  cv_.notify_all();
}

void HidListenerControl::join() {
  stop();
  wait_until_ended();
}

void HidListenerControl::listen() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.clear();
  }
  api_.register_listener(&cv_, &listener_);
  api_.start_threads();
  HidDelivery report;
  while (next_report(report)) handle(report);
  api_.unregister_listener(&cv_);
  api_.stop_threads();
}

bool HidListenerControl::next_report(HidDelivery& report) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return !running_ || listener_.pending() > 0; });
  if (!running_) return false;
  return listener_.pop(report);
}

void HidListenerControl::handle(const HidDelivery& delivery) {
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
  hub_.raise_async_in_order(hub_.hid_event, *args);
}
