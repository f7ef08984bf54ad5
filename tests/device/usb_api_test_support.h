#pragma once
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "device/hid_report.h"
#include "device/usb_api.h"
#include "tests/support/test_env.h"

// Waits that keep the connection's tests quick.
inline UsbApiSettings quick_settings() {
  UsbApiSettings settings;
  settings.initial_wait = std::chrono::milliseconds(1);
  settings.enumerate_pause = std::chrono::milliseconds(1);
  settings.read_timeout = std::chrono::milliseconds(5);
  settings.write_stuck_after = std::chrono::milliseconds(200);
  return settings;
}

// A 64-byte input report of `type` with `payload` and its length.
inline FakeHid::Bytes input_report(uint8_t type, const std::vector<uint8_t>& payload = {}) {
  FakeHid::Bytes report(kHidReportSize, 0);
  report[0] = type;
  report[1] = static_cast<uint8_t>(payload.size());
  for (size_t i = 0; i < payload.size() && i < kMaxReportPayload; ++i) report[2 + i] = payload[i];
  return report;
}

// Polls `condition` until it holds; false when it does not within `timeout`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
