/*
 * Implements the fake mouse and the rig that drives the pointer tools. FakePointerInput keeps its
 * cursor position and its log of calls under one mutex, and each logged call wakes the condition
 * variable that wait_for blocks on. PointerRig subscribes to the hub's hot key and mouse events,
 * then creates and starts the tools and waits until they have registered with the fake USB. From
 * then on, tests feed reports through report, and settle makes them wait until every one of those
 * reports has been handled.
 */
#include "tests/pointer/pointer_rig.h"

#include <Poco/Delegate.h>

#include <algorithm>

#include "device/pen_protocol.h"

using namespace std::chrono_literals;

// The position lock is released before add, because add takes the same non-recursive mutex and
// would deadlock.
void FakePointerInput::move_by(int32_t dx, int32_t dy) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    position_.x += dx;
    position_.y += dy;
  }
  add("move " + std::to_string(dx) + " " + std::to_string(dy));
}

std::optional<platform::ScreenPoint> FakePointerInput::cursor_position() {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

void FakePointerInput::move_cursor_to(platform::ScreenPoint point) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = point;
  }
  add("warp " + std::to_string(point.x) + " " + std::to_string(point.y));
}

std::vector<std::string> FakePointerInput::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int FakePointerInput::count(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(std::count(calls_.begin(), calls_.end(), call));
}

bool FakePointerInput::wait_for(const std::string& call, int times) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock before any wait, so calls made before wait_for count.
  // The result is false if 5 s pass with fewer than `times` matches.
  return changed_.wait_for(lock, 5s, [&] {
    return std::count(calls_.begin(), calls_.end(), call) >= times;
  });
}

void FakePointerInput::add(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(call);
  // Notifying while the lock is held means no waiter can miss this call between its check and its
  // sleep.
  changed_.notify_all();
}

PointerRig::PointerRig() {
  // The handlers are attached before the tools exist, so events raised while the tools start are
  // recorded too.
  test_env.use_pointer_input(&input);
  hub.hotkey_event += Poco::delegate(this, &PointerRig::on_hotkey);
  hub.mouse_event += Poco::delegate(this, &PointerRig::on_position);
  tools = create_pointer_tools(env, usb, hub);
  tools->start();
  usb.wait_for("register 3");
}

PointerRig::~PointerRig() {
  // The tools, which raise the events, are destroyed before the handlers are detached.
  tools.reset();
  hub.hotkey_event -= Poco::delegate(this, &PointerRig::on_hotkey);
  hub.mouse_event -= Poco::delegate(this, &PointerRig::on_position);
}

void PointerRig::report(uint8_t type, std::vector<uint8_t> payload, int length) {
  std::vector<uint8_t> bytes(pen_protocol::kHidReportSize, 0);
  bytes[0] = type;
  // A given length is written as is, even when it does not match the payload:
  // report(kReportButton, {kButtonPress}, 63) writes 63 with one payload byte.
  bytes[1] = uint8_t(length >= 0 ? length : int(payload.size()));
  // The payload is copied at the protocol's offset into a zeroed buffer of the fixed report size,
  // so unused bytes read as 0.
  std::copy(payload.begin(), payload.end(), bytes.begin() + pen_protocol::kReportPayloadOffset);
  usb.deliver(bytes);
}

// The report thread takes one report at a time: once it has taken a report
// it ignores (type 0), it has handled every one before it.
void PointerRig::settle() {
  report(0, {});
  usb.wait_until_taken();
}

void PointerRig::report_device_mode(uint8_t mode) {
  report(pen_protocol::kReportPointerMode, {mode});
  settle();
}

std::vector<std::string> PointerRig::hotkeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  return hotkeys_;
}

std::vector<std::string> PointerRig::positions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_;
}

std::vector<std::string> PointerRig::commands(int code) {
  // The trailing slash keeps code 1 from matching "command 16/...".
  const std::string prefix = "command " + std::to_string(code) + "/";
  std::vector<std::string> out;
  for (const std::string& call : usb.calls()) {
    if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
  }
  return out;
}

bool PointerRig::wait_positions(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return position_raised_.wait_for(lock, 5s, [&] { return positions_.size() >= count; });
}

void PointerRig::on_hotkey(const void*, HotkeyEventArgs& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  hotkeys_.push_back(std::to_string(args.kind) + " " + std::to_string(args.value));
}

void PointerRig::on_position(const void*, MouseEventArgs& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  positions_.push_back(std::to_string(args.kind) + " " + std::to_string(args.x) + " " +
                       std::to_string(args.y));
  position_raised_.notify_all();
}
