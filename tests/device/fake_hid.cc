/*
 * Stands in for the HID library in tests: the static functions in the HidLibrary table find the
 * live FakeHid through a global pointer and then work on its state under the instance mutex. Tests
 * script devices, queued reports, an unplug and a write hold, then read back counters and recorded
 * writes. One condition variable carries every change, so readers blocked in read_timeout, writers
 * held in write and tests in wait_writes or wait_write_held all wake on it. The instance has to
 * exist before the table's functions run and outlive them.
 */
#include "tests/device/fake_hid.h"

#include <cstdlib>
#include <cstring>

namespace {
// Guarded by its own mutex, apart from each instance's mutex_.
FakeHid* g_fake = nullptr;
std::mutex g_fake_mutex;
}  // namespace

// Registers this instance for the table's functions; destroying any instance clears the pointer.
FakeHid::FakeHid() {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  g_fake = this;
}

FakeHid::~FakeHid() {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  g_fake = nullptr;
}

FakeHid* FakeHid::current() {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  return g_fake;
}

HidLibrary FakeHid::library() const {
  return HidLibrary{&FakeHid::init, &FakeHid::enumerate, &FakeHid::free_enumeration,
                    &FakeHid::open_path, &FakeHid::read_timeout, &FakeHid::write,
                    &FakeHid::close};
}

void FakeHid::set_devices(const std::vector<std::pair<std::string, bool>>& devices) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = devices;
}

void FakeHid::set_enumerable(bool enumerable) {
  std::lock_guard<std::mutex> lock(mutex_);
  enumerable_ = enumerable;
}

void FakeHid::push_read(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  reads_.push_back(bytes);
  // Wakes a reader blocked in read_timeout.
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

bool FakeHid::wait_writes(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

bool FakeHid::wait_write_held(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // True only while a write is parked in write() with the hold still on, so a test can act while a
  // caller is blocked mid-write.
  return changed_.wait_for(lock, timeout, [&] { return held_writes_ > 0 && hold_writes_; });
}

int FakeHid::init() {
  FakeHid* fake = current();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  ++fake->init_calls_;
  return 0;
}

hid_device_info* FakeHid::enumerate(unsigned short, unsigned short) {
  FakeHid* fake = current();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  ++fake->enumerate_calls_;
  // The call is counted even when it returns an empty list.
  if (!fake->enumerable_) return nullptr;
  hid_device_info* head = nullptr;
  // Walking backwards and pushing on the front keeps the order devices_ was set in; calloc zeroes
  // every field not set, and strdup gives free_enumeration a path it can free.
  for (auto it = fake->devices_.rbegin(); it != fake->devices_.rend(); ++it) {
    auto* entry = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    entry->path = strdup(it->first.c_str());
    entry->next = head;
    head = entry;
  }
  return head;
}

void FakeHid::free_enumeration(hid_device_info* devices) {
  while (devices) {
    hid_device_info* next = devices->next;
    std::free(devices->path);
    std::free(devices);
    devices = next;
  }
}

hid_device* FakeHid::open_path(const char* path) {
  FakeHid* fake = current();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  // Every attempt is recorded, also for unlisted paths and devices that refuse.
  fake->open_attempts_.push_back(path);
  for (const auto& [device_path, opens] : fake->devices_) {
    // The first listed entry with this path that opens wins; open_now_ and max_open_ track how
    // many handles are out at once.
    if (device_path != path || !opens) continue;
    ++fake->open_now_;
    if (fake->open_now_ > fake->max_open_) fake->max_open_ = fake->open_now_;
    // Any non-null pointer will do as a handle; it is never dereferenced.
    return reinterpret_cast<hid_device*>(static_cast<uintptr_t>(fake->next_handle_++));
  }
  return nullptr;
}

int FakeHid::read_timeout(hid_device*, unsigned char* data, size_t length, int ms) {
  FakeHid* fake = current();
  std::unique_lock<std::mutex> lock(fake->mutex_);
  // Unplug wins even over queued reports, and a timeout with nothing queued returns 0.
  fake->changed_.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return fake->unplugged_ || !fake->reads_.empty(); });
  if (fake->unplugged_) return -1;
  if (fake->reads_.empty()) return 0;
  Bytes next = std::move(fake->reads_.front());
  fake->reads_.pop_front();
  // A report longer than the buffer is cut to length and its rest dropped.
  const size_t size = std::min(next.size(), length);
  std::memcpy(data, next.data(), size);
  return static_cast<int>(size);
}

int FakeHid::write(hid_device*, const unsigned char* data, size_t length) {
  FakeHid* fake = current();
  std::unique_lock<std::mutex> lock(fake->mutex_);
  // Counting the write and notifying before waiting lets wait_write_held see it; the wait releases
  // the mutex so other calls go on while this one is held.
  ++fake->held_writes_;
  fake->changed_.notify_all();
  fake->changed_.wait(lock, [&] { return !fake->hold_writes_; });
  --fake->held_writes_;
  // Recorded only after release, so writes() never shows a held write; the full length is always
  // reported.
  fake->writes_.emplace_back(data, data + length);
  fake->changed_.notify_all();
  return static_cast<int>(length);
}

void FakeHid::close(hid_device*) {
  FakeHid* fake = current();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  // Lowers the open count for any handle, unchecked.
  --fake->open_now_;
}
