#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "device/cdc_api.h"
#include "platform/env.h"

// The serial channel: searches `env`'s serial ports for the dongle's and
// opens it through `env`, which outlives the channel.
class cdc_api final : public ITovinCDCApi {
 public:
  explicit cdc_api(platform::Env& env);

  Enqueued enqueue_waiter(CdcWaiter* waiter) override;
  void release_owner() override;
  int open_port() override;
  int read(uint8_t* buffer, size_t count) override;
  int write(const uint8_t* data, size_t count) override;
  int close_port() override;
  uint8_t next_sequence() override;
  uint32_t now_ms() override { return env_.now_ms(); }

 private:
  std::shared_ptr<serial::SerialPort> current_port();
  std::shared_ptr<serial::SerialPort> open_dongle_port();

  platform::Env& env_;
  std::mutex queue_mutex_;
  std::deque<CdcWaiter*> waiters_;  // front owns the port
  std::mutex port_mutex_;
  // Shared with reads and writes in progress, so a close under them makes
  // them fail instead of touching a freed port.
  std::shared_ptr<serial::SerialPort> port_;
  std::atomic<uint8_t> sequence_{0};
};
