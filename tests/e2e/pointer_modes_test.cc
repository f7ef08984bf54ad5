// The pointer modes end to end: the simulated pen's button and motion, the
// service, the effect programs and a desktop of the test's own (Xvfb) with
// an X client that records the clicks and motion it receives.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/pen_rig.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/pointer_watch.h"
#include "tests/support/screen_probe.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

namespace {

constexpr int kStartX = 300, kStartY = 200;
constexpr auto kPastClick = 700ms;  // a click comes 300 ms after the release

class PointerModes : public testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
    watch_ = std::make_unique<PointerWatch>(desktop_.display());
    ASSERT_TRUE(watch_->ready());
    probe_ = std::make_unique<ScreenProbe>(desktop_.display());
    ASSERT_TRUE(probe_->usable());
    ASSERT_TRUE(desktop_.xdotool({"mousemove", std::to_string(kStartX), std::to_string(kStartY)}));
    ASSERT_TRUE(watch_->wait_motion_to(kStartX, kStartY, 5s));
    PenRig::Options options;
    options.pensim_args = {"--serial", "SIM-0001"};
    options.display = desktop_.display();
    rig_ = std::make_unique<PenRig>(options);
    ASSERT_TRUE(rig_->wait_until_linked("SIM-0001"));
    // Asked on arrival, the pen reports laser mode.
    ASSERT_TRUE(laser_switch_is(0));
  }

  bool laser_switch_is(int type) {
    const auto message = rig_->expect("hck_laser_switch", 5s);
    return message && (*message)["data"]["type"] == type;
  }

  // Selects `mode` and waits until the pen has answered the mode query
  // that follows.
  void select(int mode) {
    const int queries = rig_->pen_count("cmd 7");
    Json::Value data;
    data["type"] = mode;
    data["preview"] = 0;
    rig_->request("laser_switch", data);
    ASSERT_TRUE(laser_switch_is(mode));
    ASSERT_TRUE(rig_->pen_received("cmd 7", queries + 1));
    std::this_thread::sleep_for(200ms);  // the pen's answer on its way back
  }

  // The pen in mouse mode, as its own mode key puts it.
  void mouse_mode() {
    rig_->pen("mode mouse\n");
    std::this_thread::sleep_for(200ms);
  }

  // A held pen sends motion samples all along; at rest they move nothing.
  // They keep the effect on: without them it ends 500 ms after it starts,
  // too soon on a busy machine for the effect program to have drawn.
  void hold_still() { rig_->pen("motion-stream 0 0 1000 0 0 0 60000\n"); }
  void stop_samples() { rig_->pen("motion-stream 0 0 1000 0 0 0 0\n"); }

  uint32_t pixel(int x, int y) { return probe_->pixel(x, y); }
  bool wait_pixel(int x, int y, uint32_t colour) { return probe_->wait_pixel(x, y, colour); }
  static uint32_t darkened(uint32_t rgb) { return ScreenProbe::darkened(rgb); }
  bool corner_is_dark() { return wait_pixel(5, 5, darkened(PointerWatch::colour_at(5))); }
  bool corner_is_lit() { return wait_pixel(5, 5, PointerWatch::colour_at(5)); }

  DesktopRig desktop_{640, 480};
  std::unique_ptr<PointerWatch> watch_;
  std::unique_ptr<ScreenProbe> probe_;
  std::unique_ptr<PenRig> rig_;
};

}  // namespace

TEST_F(PointerModes, AShortPressInMouseModeClicksOnceAfterTheRelease) {
  mouse_mode();
  const auto sent = Clock::now();
  rig_->pen("button press\nsleep 30\nbutton release\n");
  ASSERT_TRUE(watch_->wait_buttons(2, 5s));
  EXPECT_GE(Clock::now() - sent, 330ms) << "the click waits 300 ms after the release";
  std::this_thread::sleep_for(kPastClick);
  EXPECT_EQ(watch_->buttons(), (Strings{"press 1", "release 1"})) << "exactly one click";
  EXPECT_EQ(rig_->count("hck_mouse_start", 0ms), 0);
}

TEST_F(PointerModes, ATriplePressBeforeTheClickTellsTheClientInstead) {
  mouse_mode();
  rig_->pen("button press\nsleep 30\nbutton release\nsleep 30\nbutton triple\n");
  const auto triple = rig_->expect("hck_laser_double_click", 5s);
  ASSERT_TRUE(triple);
  EXPECT_EQ((*triple)["data"]["type"], 0) << "the selected mode";
  std::this_thread::sleep_for(kPastClick);
  EXPECT_TRUE(watch_->buttons().empty());
}

TEST_F(PointerModes, AHoldInTheNarrowSpotlightShowsItMovesTheCursorAndTheReleaseEndsIt) {
  select(2);
  EXPECT_EQ(rig_->pen_count("cmd 6 1"), 2) << "mode 2 sends the mouse mode twice";
  rig_->pen("button press\n");
  ASSERT_TRUE(rig_->pen_received("cmd 16 1"));
  hold_still();
  const auto start = rig_->expect("hck_mouse_start", 5s);
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["data"]["type"], "spot");
  EXPECT_EQ((*start)["data"]["x"], kStartX);
  EXPECT_EQ((*start)["data"]["y"], kStartY);
  EXPECT_TRUE(watch_->wait_visit(0, 0, 5s)) << "the cursor was nudged to the corner";
  ASSERT_TRUE(corner_is_dark()) << "zelpra_spot 1 runs";
  EXPECT_EQ(pixel(kStartX + 40, kStartY), PointerWatch::colour_at(kStartX + 40))
      << "lit around the cursor (radius 60)";
  EXPECT_EQ(pixel(kStartX + 75, kStartY), darkened(PointerWatch::colour_at(kStartX + 75)));

  // Each sample moves the cursor by a third of the tracker's output,
  // truncated, and the tracker averages the last three samples: after
  // samples at rest, (14.99, -14.99) three times gives 1, 3 and 4.
  stop_samples();
  rig_->pen("motion 0 0 1000 0 100000 -100000\nmotion 0 0 1000 0 100000 -100000\n"
            "motion 0 0 1000 0 100000 -100000\n");
  ASSERT_TRUE(watch_->wait_motion_to(kStartX + 8, kStartY - 8, 5s));

  rig_->pen("button release\n");
  ASSERT_TRUE(rig_->pen_received("cmd 16 0"));
  const auto end = rig_->expect("hck_mouse_end", 5s);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["data"]["x"], kStartX + 8);
  EXPECT_EQ((*end)["data"]["y"], kStartY - 8);
  EXPECT_TRUE(corner_is_lit()) << "the effect program was ended";
  std::this_thread::sleep_for(kPastClick);
  EXPECT_TRUE(watch_->buttons().empty()) << "a hold is no click";
}

TEST_F(PointerModes, AMotionStreamMovesTheCursorAtThePensRate) {
  select(4);
  rig_->pen("button press\n");
  ASSERT_TRUE(rig_->pen_received("cmd 16 1"));
  const auto start = rig_->expect("hck_mouse_start", 5s);
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["data"]["type"], "laser") << "mode 4: motion alone";
  rig_->pen("motion-stream 0 0 1000 0 100000 -100000 100\nsleep 400\nbutton release\n");
  const auto end = rig_->expect("hck_mouse_end", 5s);
  ASSERT_TRUE(end);
  const int dx = (*end)["data"]["x"].asInt() - kStartX;
  const int dy = (*end)["data"]["y"].asInt() - kStartY;
  EXPECT_EQ(dx, -dy);
  EXPECT_EQ(dx % 4, 0);
  EXPECT_GE(dx / 4, 8) << "about ten samples in 100 ms";
  EXPECT_LE(dx / 4, 12);
}

TEST_F(PointerModes, TheMagnifierIsNotNudgedTheOtherModesAre) {
  const struct {
    int mode;
    const char* type;
    bool nudged;
  } cases[] = {{3, "magnifier", false}, {1, "spot", true}, {4, "laser", true}};
  // Under the lens column x + 12 shows x + 6: white where the desktop shows
  // a stripe.
  const int probe = kStartX + 12;
  ASSERT_NE(PointerWatch::colour_at(probe), PointerWatch::colour_at(kStartX + 6));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    select(c.mode);
    watch_->forget_path();
    rig_->pen("button press\n");
    const auto start = rig_->expect("hck_mouse_start", 5s);
    ASSERT_TRUE(start);
    hold_still();
    EXPECT_EQ((*start)["data"]["type"], c.type);
    if (c.nudged) {
      EXPECT_TRUE(watch_->wait_visit(0, 0, 5s));
    }
    if (c.mode == 3) {
      EXPECT_TRUE(wait_pixel(probe, kStartY, PointerWatch::colour_at(kStartX + 6)));
    }
    stop_samples();
    rig_->pen("button release\n");
    ASSERT_TRUE(rig_->expect("hck_mouse_end", 5s));
    EXPECT_TRUE(wait_pixel(probe, kStartY, PointerWatch::colour_at(probe))) << "nothing left";
    // By now the server has long delivered any nudge.
    if (!c.nudged) {
      EXPECT_FALSE(watch_->visited(0, 0));
    }
  }
}

TEST_F(PointerModes, ALaserModeReportTellsTheClientAndTurnsMotionOff) {
  mouse_mode();
  const int offs = rig_->pen_count("cmd 16 0");
  rig_->pen("mode laser\n");
  EXPECT_TRUE(laser_switch_is(0));
  EXPECT_TRUE(rig_->pen_received("cmd 16 0", offs + 1));
}
