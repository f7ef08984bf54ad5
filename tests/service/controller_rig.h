#pragma once
// A controller on a test environment with its own hub, and its client: what
// the controller's tests share.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/main_controller.h"
#include "tests/device/usb_api_test_support.h"
#include "tests/support/test_env.h"
#include "tests/support/udp_peer.h"

inline ComponentTimings component_timings(bool dongle_soon) {
  ComponentTimings timings;
  timings.usb = quick_settings();
  // Without a dongle to talk to, the connection never gets as far as
  // trying: no link report reaches the client unasked.
  if (!dongle_soon) timings.usb.initial_wait = std::chrono::hours(1);
  timings.listener_restart_pause = std::chrono::milliseconds(1);
  return timings;
}

inline ControllerTimings controller_timings() {
  ControllerTimings timings;
  timings.server_restart_pause_ms = 0;
  timings.transcription_retry_pause_ms = 0;
  return timings;
}

// Pointer tools that only record what the controller asks of them ("start",
// "set_flag M P", "query"): the controller's tests count the dongle's
// writes, and the real tools' mode queries (tested on their own) would
// add to them.
class RecordedPointerTools final : public PointerTools {
 public:
  void start() override { add("start"); }
  void set_flag(uint32_t mode, uint32_t preview) override {
    add("set_flag " + std::to_string(mode) + " " + std::to_string(preview));
  }
  void query_device_mode() override { add("query"); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A controller on a test environment with its own hub, and its client; the
// environment lends the controller `screen` (which outlives the rig) when
// one is given.
struct ControllerRig {
  explicit ControllerRig(bool dongle_soon = false, platform::ScreenReader* screen = nullptr,
                         const ControllerTimings& timings = controller_timings())
      : dongle_soon_(dongle_soon), screen_(lend_screen(screen)), timings_(timings) {}

  TestEnv env;
  EventHub hub;
  const bool dongle_soon_;
  platform::ScreenReader* const screen_;  // lent before the controller is made
  const ControllerTimings timings_;
  ServiceComponents components{env, hub, component_timings(dongle_soon_)};
  RecordedPointerTools& pointer = replace_pointer_tools();
  UdpPeer client;
  MainController controller{components, 0, client.port(), 0, timings_};

  void send(const std::string& request) { client.send_to(controller.listening_port(), request); }
  std::string receive() {
    return client.receive(std::chrono::seconds(5)).value_or("(nothing)");
  }
  RecordedPointerTools& replace_pointer_tools() {
    auto recorded = std::make_unique<RecordedPointerTools>();
    RecordedPointerTools& tools = *recorded;
    components.pointer = std::move(recorded);
    return tools;
  }
  platform::ScreenReader* lend_screen(platform::ScreenReader* screen) {
    env.use_screen(screen);
    return screen;
  }
  // True when nothing more reaches the client once every raise has run.
  bool nothing_more() {
    hub.wait_idle();
    return !client.receive(std::chrono::milliseconds(0)).has_value();
  }
};
