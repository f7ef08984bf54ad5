/*
 * Implements TestEnv on top of the machine's default environment, overriding only what tests must
 * control. One mutex guards every field, and one condition variable, changed_, wakes waiters for
 * the clock, the sleeper count and the exit code alike. The clock moves only through advance_ms,
 * or by sleeps once let_sleeps_pass is set. Lent screens and pointer inputs are wrapped in
 * forwarding classes, so open_screen and open_pointer_input can return owning pointers without
 * owning the test's object.
 */
#include "tests/support/test_env.h"

#include <algorithm>

#include "platform/linux/backends.h"

namespace {

// A screen lent by the test, behind the owning pointer open_screen returns.
class LentScreen final : public platform::ScreenReader {
 public:
  // Holds only a reference: destroying the wrapper leaves the test's screen untouched, which is
  // why that screen must outlive it.
  explicit LentScreen(platform::ScreenReader& screen) : screen_(screen) {}
  std::vector<platform::ScreenRect> monitors() override { return screen_.monitors(); }
  std::optional<platform::ScreenRect> presentation_window() override {
    return screen_.presentation_window();
  }
  std::vector<uint32_t> read_pixels(const std::vector<platform::ScreenPoint>& points) override {
    return screen_.read_pixels(points);
  }
  platform::ScreenImage capture(const platform::ScreenRect& area) override {
    return screen_.capture(area);
  }

 private:
  platform::ScreenReader& screen_;
};

// A pointer input lent by the test, likewise.
class LentPointerInput final : public platform::PointerInput {
 public:
  // Forwards every call to the test's input, which it does not own.
  explicit LentPointerInput(platform::PointerInput& input) : input_(input) {}
  void move_by(int32_t dx, int32_t dy) override { input_.move_by(dx, dy); }
  void press_left() override { input_.press_left(); }
  void release_left() override { input_.release_left(); }
  std::optional<platform::ScreenPoint> cursor_position() override {
    return input_.cursor_position();
  }
  void move_cursor_to(platform::ScreenPoint point) override { input_.move_cursor_to(point); }
  void release_pointer_grab() override { input_.release_pointer_grab(); }

 private:
  platform::PointerInput& input_;
};

constexpr const char* kNoDesktop = "no desktop in this test";

}  // namespace

TestEnv::TestEnv() : EnvWrapper(platform::default_env()) {}

uint32_t TestEnv::now_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The 64-bit clock is cut to 32 bits; it starts at kStartMs, 1000000.
  return static_cast<uint32_t>(now_);
}

void TestEnv::sleep_ms(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The deadline is fixed at entry: a 500 ms sleep begun at 1000000 returns once now_ reaches
  // 1000500 or beyond, and a 0 ms sleep passes the wait at once.
  const uint64_t until = now_ + ms;
  ++sleepers_;
  ++sleeps_begun_;
  // The notify lets wait_sleepers see the new sleeper.
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= until || sleeps_pass_; });
  // A sleep released by let_sleeps_pass moves the clock to its deadline, so the sleeping code sees
  // its time pass; the clock never moves backwards.
  now_ = std::max(now_, until);
  --sleepers_;
}

void TestEnv::let_sleeps_pass() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_pass_ = true;
  // Wakes sleeps already waiting, whose predicate now holds.
  changed_.notify_all();
}

int TestEnv::sleeps_begun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_begun_;
}

void TestEnv::advance_ms(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ms;
  // Every sleeper rechecks its deadline, and those still short go back to waiting.
  changed_.notify_all();
}

bool TestEnv::wait_sleepers(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts threads inside sleep_ms right now, not sleeps begun; sleepers that have woken no longer
  // count.
  return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= count; });
}

platform::LocalTime TestEnv::local_time() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is dropped before asking the wrapped environment.
    if (local_time_) return *local_time_;
  }
  return EnvWrapper::local_time();
}

void TestEnv::set_local_time(std::optional<platform::LocalTime> time) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_time_ = time;
}

void TestEnv::exit_process(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first code is kept; later calls still notify but change nothing.
  if (exit_code_ == -1) exit_code_ = code;
  changed_.notify_all();
}

int TestEnv::wait_exit(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return exit_code_ != -1; });
  // Still -1 when the timeout passes first.
  return exit_code_;
}

std::vector<serial::PortInfo> TestEnv::serial_ports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return serial_ports_;
}

void TestEnv::set_serial_ports(std::vector<serial::PortInfo> ports) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_ports_ = std::move(ports);
}

int TestEnv::run_command(const std::string& command_line, bool wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  programs_.push_back("run " + command_line);
  // Waited commands report 0; the others get ids counting up from 4000: 4000, then 4001.
  return wait ? 0 : next_pid_++;
}

bool TestEnv::end_program_process(int pid, const std::string& program) {
  std::lock_guard<std::mutex> lock(mutex_);
  programs_.push_back("end " + std::to_string(pid) + " " + program);
  // Nothing is ended; the request is only recorded.
  return true;
}

std::vector<std::string> TestEnv::programs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return programs_;
}

std::vector<std::optional<uint32_t>> TestEnv::loopback_udp_owners(
    const std::vector<uint16_t>& ports, uint16_t from_port) {
  std::vector<std::optional<uint32_t>> owners;
  for (const uint16_t port : ports) {
    // The lock is taken per port and released before a real lookup, so a slow lookup does not
    // block other threads. Every lookup is counted, whether scripted or not.
    std::unique_lock<std::mutex> lock(mutex_);
    ++udp_owner_lookups_[port];
    const auto scripted = udp_owners_.find(port);
    if (scripted != udp_owners_.end()) {
      // A scripted nullopt is returned as it is, meaning no owner, and the machine is not asked.
      owners.push_back(scripted->second);
      continue;
    }
    lock.unlock();
    // Ports are asked one at a time, so scripted and real answers can mix in one call while
    // keeping the input order.
    owners.push_back(EnvWrapper::loopback_udp_owners({port}, from_port)[0]);
  }
  return owners;
}

void TestEnv::set_udp_owner(uint16_t port, std::optional<uint32_t> owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  udp_owners_[port] = owner;
}

int TestEnv::udp_owner_lookups(uint16_t port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = udp_owner_lookups_.find(port);
  return it == udp_owner_lookups_.end() ? 0 : it->second;
}

std::unique_ptr<platform::DesktopSession> TestEnv::open_desktop_session(platform::MainLoop& loop,
                                                                       std::string* why_not) {
  std::string display;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    display = display_;
  }
  // An empty display name means no desktop; why_not must be non-null, since it receives the
  // reason.
  if (display.empty()) {
    *why_not = kNoDesktop;
    return nullptr;
  }
  return platform::open_x11_desktop_session(loop, display, why_not);
}

std::unique_ptr<platform::ScreenReader> TestEnv::open_screen(std::string* why_not) {
  std::string display;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A lent screen wins over a display name; each call gets a fresh wrapper around the same
    // screen.
    if (screen_) return std::make_unique<LentScreen>(*screen_);
    display = display_;
  }
  if (display.empty()) {
    *why_not = kNoDesktop;
    return nullptr;
  }
  return platform::open_x11_screen(display, why_not);
}

void TestEnv::use_display(const std::string& display) {
  std::lock_guard<std::mutex> lock(mutex_);
  display_ = display;
}

void TestEnv::use_screen(platform::ScreenReader* screen) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the raw pointer is kept; the test keeps ownership and can pass null to stop lending.
  screen_ = screen;
}

std::unique_ptr<platform::PointerInput> TestEnv::open_pointer_input(std::string* why_not) {
  std::string display;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // As with the screen, a lent input wins over the display, and each call gets its own wrapper.
    if (pointer_input_) return std::make_unique<LentPointerInput>(*pointer_input_);
    display = display_;
  }
  if (display.empty()) {
    *why_not = kNoDesktop;
    return nullptr;
  }
  return platform::open_x11_pointer_input(display, why_not);
}

void TestEnv::use_pointer_input(platform::PointerInput* input) {
  std::lock_guard<std::mutex> lock(mutex_);
  pointer_input_ = input;
}
