// The effect programs never outlive the service that started them, and one
// service never ends another's: the simulated pen holds a spotlight on a
// desktop of the test's own (Xvfb) while the service ends in each way it
// can, or while a second service of the same user runs on another display.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "tests/e2e/pen_rig.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/pointer_watch.h"
#include "tests/support/screen_probe.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

constexpr platform::ScreenRect kWholeScreen{0, 0, 640, 480};

// A desktop with the pointer watch's stripes, and a service with its pen on
// it.
class Seat {
 public:
  explicit Seat(const std::string& service = "tursep2") : service_(service) {}

  // False (the test should skip) when the desktop cannot be had.
  bool usable() const { return desktop_.usable(); }

  void start(bool keep_alive = false) {
    watch_ = std::make_unique<PointerWatch>(desktop_.display());
    ASSERT_TRUE(watch_->ready());
    probe_ = std::make_unique<ScreenProbe>(desktop_.display());
    ASSERT_TRUE(probe_->usable());
    ASSERT_TRUE(desktop_.xdotool({"mousemove", "320", "240"}));
    desktop_picture_ = probe_->screen().capture(kWholeScreen);
    ASSERT_FALSE(desktop_picture_.empty());
    start_service(keep_alive);
  }

  ~Seat() { stop_keep_alive(); }

  // With `keep_alive`, a client's keep-alive goes to the service every
  // 100 ms from its start until stop_keep_alive (for a service whose
  // keep-alive rule ends it after a fraction of a second of silence).
  void start_service(bool keep_alive = false) {
    PenRig::Options options({"--serial", "SIM-0001"}, service_);
    options.display = desktop_.display();
    rig_ = std::make_unique<PenRig>(options);
    if (keep_alive) {
      keep_alive_ = std::thread([this, port = rig_->server_port()] {
        const UdpPeer client;
        while (!stop_) {
          client.send_to(port, "{\"req\":\"keepalive\"}");
          std::this_thread::sleep_for(100ms);
        }
      });
    }
    ASSERT_TRUE(rig_->wait_until_linked("SIM-0001"));
  }
  void stop_keep_alive() {
    stop_ = true;
    if (keep_alive_.joinable()) keep_alive_.join();
  }

  // A hold of the pen with the wide spotlight selected, kept on by motion
  // samples at rest.
  void press() {
    const int queries = rig_->pen_count("cmd 7");
    Json::Value data;
    data["type"] = 1;
    data["preview"] = 0;
    rig_->request("laser_switch", data);
    ASSERT_TRUE(rig_->pen_received("cmd 7", queries + 1));
    std::this_thread::sleep_for(200ms);  // the pen's answer on its way back
    rig_->pen("button press\nmotion-stream 0 0 1000 0 0 0 60000\n");
  }
  void release() { rig_->pen("motion-stream 0 0 1000 0 0 0 0\nbutton release\n"); }

  // The corner, far from the cursor, shows the desktop darkened: the
  // spotlight is on.
  bool dark() {
    return probe_->wait_pixel(5, 5, ScreenProbe::darkened(PointerWatch::colour_at(5)));
  }
  // The screen shows the desktop as it was before any effect: nothing of
  // one is left.
  bool lit() {
    return probe_->wait_pixel(5, 5, PointerWatch::colour_at(5)) &&
           probe_->screen().capture(kWholeScreen).bgr == desktop_picture_.bgr;
  }
  bool still_dark_now() {
    return probe_->pixel(5, 5) == ScreenProbe::darkened(PointerWatch::colour_at(5));
  }

  PenRig& rig() { return *rig_; }
  void end_rig() { rig_.reset(); }

 private:
  const std::string service_;
  DesktopRig desktop_{640, 480};
  std::unique_ptr<PointerWatch> watch_;
  std::unique_ptr<ScreenProbe> probe_;
  std::unique_ptr<PenRig> rig_;
  platform::ScreenImage desktop_picture_;
  std::atomic<bool> stop_{false};
  std::thread keep_alive_;
};

}  // namespace

// SIGTERM used to end the service with status 0 and leave the desktop
// darkened.
TEST(EffectLifetime, AStopSignalEndsTheEffectWithTheService) {
  Seat seat;
  if (!seat.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  seat.start();
  seat.press();
  ASSERT_TRUE(seat.dark());
  seat.rig().service().send_signal(SIGTERM);
  EXPECT_EQ(seat.rig().service().wait(10s), 0);
  EXPECT_TRUE(seat.lit());
}

// After SIGKILL the magnifier or spotlight stayed until the next pen press
// of a restarted service.
TEST(EffectLifetime, AKilledServiceTakesItsEffectAlongAndARestartStartsAfresh) {
  Seat seat;
  if (!seat.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  seat.start();
  seat.press();
  ASSERT_TRUE(seat.dark());
  seat.rig().service().kill_now();
  EXPECT_TRUE(seat.lit()) << "the effect ended by itself";

  seat.end_rig();
  seat.start_service();
  EXPECT_TRUE(seat.lit());
  seat.press();
  EXPECT_TRUE(seat.dark()) << "the restarted service has its own";
  seat.release();
  EXPECT_TRUE(seat.lit());
}

// "app_exit" leaves the process to the keep-alive rule, which ends it.
TEST(EffectLifetime, TheEndThatFollowsAppExitEndsTheEffect) {
  Seat seat("tursep2_quick_timers");
  if (!seat.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  seat.start(true);
  seat.press();
  ASSERT_TRUE(seat.dark());
  seat.stop_keep_alive();
  seat.rig().request("app_exit");
  EXPECT_EQ(seat.rig().service().wait(20s), 113);
  EXPECT_TRUE(seat.lit());
}

// Effects used to be ended by program name: every spotlight of the user,
// those of other sessions and displays too.
TEST(EffectLifetime, AnotherServiceOfTheUserKeepsItsSpotlight) {
  Seat other;
  Seat seat;
  if (!other.usable() || !seat.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  other.start();
  other.press();
  ASSERT_TRUE(other.dark());

  seat.start();  // its start-up looks for effects left over
  seat.press();
  ASSERT_TRUE(seat.dark());
  seat.release();
  ASSERT_TRUE(seat.lit());
  EXPECT_TRUE(other.still_dark_now()) << "the other display's spotlight is still on";
  other.release();
  EXPECT_TRUE(other.lit());
}
