/*
 * Stands in for the platform HID layer in tests. The test sets which interfaces enumerate and
 * which of them open, queues reports for reads, can unplug the device or hold writes, and then
 * inspects counters and the recorded writes. One mutex guards all state, and one condition
 * variable wakes readers, writers and test waiters on every change. Each opened Device forwards
 * read and write to the fake and lowers the open count when destroyed, so max_open_at_once shows
 * how many handles were held together.
 */
#include "tests/support/fake_hid.h"

#include <algorithm>
#include <cstring>

// Holds a reference, so the FakeHid must outlive every device it has opened.
class FakeHid::Device final : public platform::HidDevice {
 public:
  explicit Device(FakeHid& fake) : fake_(fake) {}
  ~Device() override { fake_.close(); }
  int read(uint8_t* data, size_t length, int timeout_ms) override {
    return fake_.read(data, length, timeout_ms);
  }
  int write(const uint8_t* data, size_t length) override { return fake_.write(data, length); }

 private:
  FakeHid& fake_;
};

void FakeHid::set_interfaces(const std::vector<Interface>& interfaces) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = interfaces;
}

void FakeHid::set_devices(const std::vector<std::pair<std::string, bool>>& devices) {
  std::vector<Interface> interfaces;
  for (const auto& [path, opens] : devices) interfaces.push_back({path, opens});
  set_interfaces(interfaces);
}

void FakeHid::set_enumerable(bool enumerable) {
  std::lock_guard<std::mutex> lock(mutex_);
  enumerable_ = enumerable;
}

void FakeHid::push_read(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  reads_.push_back(bytes);
  changed_.notify_all();
}

void FakeHid::unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_ = true;
  changed_.notify_all();
}

void FakeHid::hold_writes(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_writes_ = hold;
  changed_.notify_all();
}

int FakeHid::init_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return init_calls_;
}

int FakeHid::enumerate_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enumerate_calls_;
}

std::vector<std::string> FakeHid::open_attempts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_attempts_;
}

int FakeHid::max_open_at_once() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_open_;
}

int FakeHid::open_now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_now_;
}

std::vector<FakeHid::Bytes> FakeHid::writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

// Counts only writes that have completed, not ones still held; returns false on time-out.
bool FakeHid::wait_writes(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

bool FakeHid::wait_write_held(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // True once a writer is blocked inside write while holding is on, so a test can act at exactly
  // that moment.
  return changed_.wait_for(lock, timeout, [&] { return held_writes_ > 0 && hold_writes_; });
}

int FakeHid::init() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++init_calls_;
  return 0;
}

std::vector<platform::HidDeviceInfo> FakeHid::enumerate(uint16_t vendor_id, uint16_t product_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++enumerate_calls_;
  std::vector<platform::HidDeviceInfo> found;
  // When enumeration is off, the call is still counted but finds nothing.
  if (!enumerable_) return found;
  for (const Interface& device : devices_) {
    platform::HidDeviceInfo info;
    info.path = device.path;
    // Every interface reports the vendor and product ids it was asked for, so any search finds all
    // the configured interfaces.
    info.vendor_id = vendor_id;
    info.product_id = product_id;
    info.interface_number = 0;
    info.usage_page = device.usage_page;
    info.usage = device.usage;
    found.push_back(info);
  }
  return found;
}

std::unique_ptr<platform::HidDevice> FakeHid::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_attempts_.push_back(path);
  // An unknown path, or one marked not to open, returns null; the attempt is still recorded.
  for (const Interface& device : devices_) {
    if (device.path != path || !device.opens) continue;
    ++open_now_;
    max_open_ = std::max(max_open_, open_now_);
    return std::make_unique<Device>(*this);
  }
  return nullptr;
}

int FakeHid::read(uint8_t* data, size_t length, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns -1 once unplugged, even with reports queued, and 0 on time-out with nothing queued.
  // Otherwise it returns the next report, cut to length.
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return unplugged_ || !reads_.empty(); });
  if (unplugged_) return -1;
  if (reads_.empty()) return 0;
  Bytes next = std::move(reads_.front());
  reads_.pop_front();
  // A report longer than the buffer loses its tail; the rest is not kept for the next read.
  const size_t size = std::min(next.size(), length);
  std::memcpy(data, next.data(), size);
  return static_cast<int>(size);
}

int FakeHid::write(const uint8_t* data, size_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  // held_writes_ is raised and announced before blocking so that wait_write_held can see the stuck
  // writer.
  ++held_writes_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !hold_writes_; });
  --held_writes_;
  // The write is recorded only after release, so writes() lists a held write only once
  // hold_writes(false) lets it through.
  writes_.emplace_back(data, data + length);
  changed_.notify_all();
  return static_cast<int>(length);
}

void FakeHid::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  --open_now_;
}
