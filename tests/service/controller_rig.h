#pragma once
// A controller on a test environment with its own hub, and its client: what
// the controller's tests share.
#include <chrono>
#include <string>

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
  UdpPeer client;
  MainController controller{components, 0, client.port(), 0, timings_};

  void send(const std::string& request) { client.send_to(controller.listening_port(), request); }
  std::string receive() {
    return client.receive(std::chrono::seconds(5)).value_or("(nothing)");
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
