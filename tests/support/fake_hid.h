#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid_backend.h"

// A scripted HID backend: devices that enumerate and open (or not), reads
// that return queued reports, writes that are recorded. Every open device
// shares the one script. Safe from any thread; outlives its devices.
class FakeHid final : public platform::HidBackend {
 public:
  using Bytes = std::vector<uint8_t>;

  FakeHid() = default;

  int init() override;
  std::vector<platform::HidDeviceInfo> enumerate(uint16_t vendor_id, uint16_t product_id) override;
  std::unique_ptr<platform::HidDevice> open(const std::string& path) override;

  // One interface of the script: `opens` says whether open succeeds with
  // its path; usage page and usage are what enumeration reports.
  struct Interface {
    std::string path;
    bool opens = true;
    uint16_t usage_page = 0;
    uint16_t usage = 0;
  };

  // Script. An interface in the list enumerates; paths not in the list
  // never open.
  void set_interfaces(const std::vector<Interface>& interfaces);
  // Interfaces of unknown usage: path and whether it opens.
  void set_devices(const std::vector<std::pair<std::string, bool>>& devices);
  void set_enumerable(bool enumerable);
  // A report for the next read; shorter vectors are short reads.
  void push_read(const Bytes& bytes);
  // The next read fails, as after an unplug; every later read too.
  void unplug();
  // Writes block until released.
  void hold_writes(bool hold);

  // Observation.
  int init_calls() const;
  int enumerate_calls() const;
  std::vector<std::string> open_attempts() const;
  int max_open_at_once() const;
  int open_now() const;
  std::vector<Bytes> writes() const;
  // Waits until `count` writes are recorded; false when they do not come.
  bool wait_writes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until a write is held inside the backend.
  bool wait_write_held(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  class Device;
  int read(uint8_t* data, size_t length, int timeout_ms);
  int write(const uint8_t* data, size_t length);
  void close();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Interface> devices_;
  bool enumerable_ = true;
  std::deque<Bytes> reads_;
  bool unplugged_ = false;
  bool hold_writes_ = false;
  int held_writes_ = 0;
  int init_calls_ = 0;
  int enumerate_calls_ = 0;
  std::vector<std::string> open_attempts_;
  int open_now_ = 0;
  int max_open_ = 0;
  std::vector<Bytes> writes_;
};
