#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_library.h"

// A scripted HID library: devices that enumerate and open (or not), reads
// that return queued reports, writes that are recorded. One instance at a
// time; its HidLibrary table reaches it through a global pointer.
class FakeHid {
 public:
  using Bytes = std::vector<uint8_t>;

  FakeHid();
  ~FakeHid();
  FakeHid(const FakeHid&) = delete;
  FakeHid& operator=(const FakeHid&) = delete;

  HidLibrary library() const;

  // Script. A device in the list enumerates; `opens` says whether
  // open_path succeeds with its path. Paths not in the list never open.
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
  // Waits until a write is held inside the library.
  bool wait_write_held(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  static FakeHid* current();
  static int init();
  static hid_device_info* enumerate(unsigned short vendor, unsigned short product);
  static void free_enumeration(hid_device_info* devices);
  static hid_device* open_path(const char* path);
  static int read_timeout(hid_device* device, unsigned char* data, size_t length, int ms);
  static int write(hid_device* device, const unsigned char* data, size_t length);
  static void close(hid_device* device);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::pair<std::string, bool>> devices_;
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
  int next_handle_ = 1;
  std::vector<Bytes> writes_;
};
