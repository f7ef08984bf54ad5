// The hot-key handler: page turns while recording lead to one slide
// snapshot the page-turn delay after the last of them; the pointer tools'
// reports go to the client.
#include <gtest/gtest.h>

#include <thread>

#include "tests/service/controller_rig.h"
#include "tests/support/fake_screen.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Longer than the service's half second: the presses of a burst must stay
// closer together than the delay even when the machine is slow to wake the
// test's thread (a sanitizer build on a busy machine oversleeps 200 ms by
// as much again). The end-to-end tests keep the half second.
constexpr auto kPageTurnDelay = 1500ms;

ControllerTimings page_turn_timings() {
  ControllerTimings timings = controller_timings();
  timings.page_turn_delay_ms = long(kPageTurnDelay.count());
  return timings;
}

// A snapshot of a still screen captures it twice: once, and once more to
// see that it stood still.
constexpr size_t kLooksPerSnapshot = 2;

void raise_hotkey(EventHub& hub, int32_t kind, int32_t value = 0) {
  HotkeyEventArgs args;
  args.kind = kind;
  args.value = value;
  EventHub::raise(hub.hotkey_event, args);
}

// A started controller whose slide snapshots read a desktop in memory.
class PageTurns : public testing::Test {
 protected:
  void SetUp() override {
    // The snapshots' waits for a still screen pass at once.
    rig_.env.let_sleeps_pass();
    rig_.controller.start();
  }

  void start_recording() {
    rig_.send("{\"req\":\"start_recorder\",\"data\":{\"data_path\":\"" + folder_.path() +
              "\",\"record_settings\":{\"compress\":1}}}");
    ASSERT_EQ(rig_.receive().rfind("{\"data\":{\"data_path\"", 0), 0u) << "the start's reply";
    // The recording's first snapshot, saved: the JPEG encoder is ready then
    // (its first use costs seconds in a sanitizer build, which would hold
    // the presses apart).
    ASSERT_NE(rig_.receive().find("\"req\":\"vad_capture\""), std::string::npos);
  }

  // Presses `key` `count` times, `gap` apart; the time of the last press.
  // Sets stalled_ when the machine held the test's thread up so long that
  // two presses came half the page-turn delay apart or more: they are no
  // burst then, and the handler rightly asks for a snapshot in between.
  Clock::time_point press(int32_t key, int count, std::chrono::milliseconds gap) {
    Clock::time_point last;
    for (int i = 0; i < count; ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      const Clock::time_point now = Clock::now();
      if (i > 0 && now - last >= kPageTurnDelay / 2) stalled_ = true;
      last = now;
      raise_hotkey(rig_.hub, key);
    }
    return last;
  }

  // Snapshots asked for by page turns so far, once `wait` has passed.
  size_t page_turn_snapshots(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return screen_.captured().size() / kLooksPerSnapshot - 1;
  }

  FakeScreen screen_{1280, 720};
  ControllerRig rig_{false, &screen_, page_turn_timings()};
  TempFolder folder_;
  bool stalled_ = false;
};

}  // namespace

TEST_F(PageTurns, BurstOfPageTurnsAsksForOneSnapshotTheDelayAfterTheLast) {
  start_recording();
  const Clock::time_point third = press(1, 3, 200ms);
  if (stalled_) GTEST_SKIP() << "the machine held the presses apart";
  ASSERT_TRUE(screen_.wait_captures(2 * kLooksPerSnapshot));
  EXPECT_GE(Clock::now() - third, kPageTurnDelay);
  EXPECT_LT(Clock::now() - third, kPageTurnDelay + 10s);
  EXPECT_EQ(page_turn_snapshots(kPageTurnDelay + 300ms), 1u);
}

TEST_F(PageTurns, HeldPageUpReArmsTheTimerOnEveryRepeat) {
  start_recording();
  // The keyboard's auto-repeat: a key-down every 50 ms for a second.
  const Clock::time_point last = press(0, 20, 50ms);
  if (stalled_) GTEST_SKIP() << "the machine held the presses apart";
  ASSERT_TRUE(screen_.wait_captures(2 * kLooksPerSnapshot));
  EXPECT_GE(Clock::now() - last, kPageTurnDelay);
  EXPECT_EQ(page_turn_snapshots(kPageTurnDelay + 300ms), 1u);
}

TEST_F(PageTurns, NothingIsAskedForWhileIdleOrPaused) {
  press(1, 1, 0ms);
  EXPECT_EQ(screen_.captured().size(), 0u) << "idle";
  start_recording();
  rig_.send("{\"req\":\"pause_recorder\"}");
  ASSERT_EQ(rig_.receive().rfind("{\"data\":{\"recordLength\"", 0), 0u);
  press(1, 1, 0ms);
  press(0, 1, 0ms);
  EXPECT_EQ(page_turn_snapshots(kPageTurnDelay + 500ms), 0u) << "paused";
}

TEST_F(PageTurns, PointerReportsBecomeNotificationsAndOtherKindsNothing) {
  for (int32_t mode = 0; mode <= 4; ++mode) {
    raise_hotkey(rig_.hub, mode + 2);
    EXPECT_EQ(rig_.receive(), "{\"data\":{\"type\":" + std::to_string(mode) +
                                  "},\"req\":\"hck_laser_switch\"}\n");
  }
  raise_hotkey(rig_.hub, 7, 3);
  EXPECT_EQ(rig_.receive(), "{\"data\":{\"type\":3},\"req\":\"hck_laser_double_click\"}\n");
  raise_hotkey(rig_.hub, 8);
  raise_hotkey(rig_.hub, -1);
  EXPECT_TRUE(rig_.nothing_more());
}
