// Synthetic input and the cursor on a virtual X server of the test's own,
// seen by an X client that records what it receives.
#include <gtest/gtest.h>

#include "platform/linux/backends.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/pointer_watch.h"

using namespace std::chrono_literals;

TEST(X11PointerInput, MovesClicksAndPlacesTheCursorAsAMouseWould) {
  DesktopRig rig(640, 480);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  PointerWatch watch(rig.display());
  ASSERT_TRUE(watch.ready());
  std::string why_not;
  auto input = platform::open_x11_pointer_input(rig.display(), &why_not);
  ASSERT_TRUE(input) << why_not;

  input->move_cursor_to({100, 100});
  ASSERT_TRUE(watch.wait_motion_to(100, 100, 5s));
  EXPECT_EQ(input->cursor_position()->x, 100);

  // Relative motion, small and large, arrives unscaled.
  const struct {
    int dx, dy, x, y;
  } moves[] = {{4, -4, 104, 96}, {-33, 0, 71, 96}, {99, 120, 170, 216}, {0, -1, 170, 215}};
  for (const auto& m : moves) {
    input->move_by(m.dx, m.dy);
    EXPECT_TRUE(watch.wait_motion_to(m.x, m.y, 5s)) << m.dx << "," << m.dy;
    const auto at = input->cursor_position();
    ASSERT_TRUE(at);
    EXPECT_EQ(std::make_pair(at->x, at->y), std::make_pair(m.x, m.y));
  }

  input->press_left();
  input->release_left();
  ASSERT_TRUE(watch.wait_buttons(2, 5s));
  EXPECT_EQ(watch.buttons(), (std::vector<std::string>{"press 1", "release 1"}));

  input->release_pointer_grab();  // holds none: changes nothing
  EXPECT_EQ(input->cursor_position()->x, 170);
}

TEST(X11PointerInput, NoDisplayNoInput) {
  std::string why_not;
  EXPECT_FALSE(platform::open_x11_pointer_input(":999", &why_not));
  EXPECT_FALSE(why_not.empty());
}
