// The X11 desktop backends on a virtual X server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/backends.h"
#include "tests/support/desktop_rig.h"

using namespace std::chrono_literals;
using platform::PageKey;
using platform::ScreenRect;

namespace {

std::unique_ptr<platform::ScreenReader> open_screen(const DesktopRig& rig) {
  std::string why_not;
  auto screen = platform::open_x11_screen(rig.display(), &why_not);
  EXPECT_TRUE(screen) << why_not;
  return screen;
}

// The page keys a desktop session reports, with its main loop on a thread
// of its own.
class PageKeyWatch {
 public:
  explicit PageKeyWatch(const DesktopRig& rig) {
    std::string why_not;
    session_ = platform::open_x11_desktop_session(*loop_, rig.display(), &why_not);
    EXPECT_TRUE(session_) << why_not;
    if (!session_) return;
    EXPECT_TRUE(session_->hook_page_keys([this](PageKey key) { on_key(key); }, &why_not))
        << why_not;
    thread_ = std::thread([this] { loop_->run(); });
  }
  ~PageKeyWatch() {
    loop_->quit();
    if (thread_.joinable()) thread_.join();
    session_.reset();
  }

  // Waits up to 5 s for `count` keys in all; the keys seen by then.
  std::vector<PageKey> keys(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return keys_.size() >= count; });
    return keys_;
  }

 private:
  void on_key(PageKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(key);
    changed_.notify_all();
  }

  std::unique_ptr<platform::MainLoop> loop_ = platform::create_poll_main_loop();
  std::unique_ptr<platform::DesktopSession> session_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PageKey> keys_;
};

}  // namespace

TEST(X11Screen, MonitorsComePrimaryFirstThenFromLeftToRight) {
  DesktopRig rig(3840, 1080);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto screen = open_screen(rig);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->monitors(), (std::vector<ScreenRect>{{0, 0, 3840, 1080}}))
      << "one screen, one monitor";

  ASSERT_TRUE(rig.xvfb().set_monitors({"1280x1080+0+0", "*1280x1080+2560+0", "1280x1080+1280+0"}));
  EXPECT_EQ(screen->monitors(), (std::vector<ScreenRect>{{2560, 0, 3840, 1080},
                                                         {0, 0, 1280, 1080},
                                                         {1280, 0, 2560, 1080}}));
}

TEST(X11Screen, PresentationIsTheTopmostVisibleFullScreenWindow) {
  DesktopRig rig(3840, 1080);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto screen = open_screen(rig);
  ASSERT_TRUE(screen);
  auto editor = rig.show("800x600+100+100", false);
  ASSERT_TRUE(editor);
  EXPECT_FALSE(screen->presentation_window()) << "a window that is not full-screen";

  auto left = rig.show("1920x1080+0+0");
  auto right = rig.show("1920x1080+1920+0");
  auto on_top = rig.show("640x480+2000+100", false);
  ASSERT_TRUE(left && right && on_top);
  // Without a window manager the stacking order of the root's children
  // counts: the last one mapped is on top.
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{1920, 0, 3840, 1080}));

  // A window manager's stacking list, when there is one, decides.
  ASSERT_TRUE(rig.announce_stacking({rig.window_of(*right), rig.window_of(*left), rig.window_of(*editor)}));
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{0, 0, 1920, 1080}));

  // A window that went away is passed over. The server destroys it when it
  // sees its program's connection close, a moment after the program ends.
  left.reset();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(screen->presentation_window() == ScreenRect{1920, 0, 3840, 1080}) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{1920, 0, 3840, 1080}));
}

// A presenter console in full screen on the other monitor, on top, used to
// be taken for the slides.
TEST(X11Screen, PresentationIsTheFullScreenWindowWithTheFocusBeforeTheTopmost) {
  DesktopRig rig(3840, 1080);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto screen = open_screen(rig);
  ASSERT_TRUE(screen);
  auto slides = rig.show("1920x1080+0+0");
  auto console = rig.show("1920x1080+1920+0");  // on top, and takes the focus
  ASSERT_TRUE(slides && console);
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{1920, 0, 3840, 1080}));

  ASSERT_TRUE(rig.xdotool({"windowfocus", "--sync", std::to_string(rig.window_of(*slides))}));
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{0, 0, 1920, 1080}))
      << "the focused one, though below";

  auto notes = rig.show("600x400+200+200", false);  // the focus on no full-screen window
  ASSERT_TRUE(notes);
  EXPECT_EQ(screen->presentation_window(), (ScreenRect{1920, 0, 3840, 1080})) << "the topmost";
}

TEST(X11Screen, ReadsWhatTheScreenShows) {
  DesktopRig rig(1024, 768);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto screen = open_screen(rig);
  ASSERT_TRUE(screen);
  auto show = rig.show("400x400+100+200", false);
  ASSERT_TRUE(show && DesktopRig::show_slide(*show, 3));

  const platform::ScreenImage image = screen->capture({100, 200, 500, 600});
  ASSERT_EQ(image.width, 400);
  ASSERT_EQ(image.height, 400);
  ASSERT_EQ(image.bgr.size(), 400u * 400u * 3u);
  // The slide's cells are black or white; the same pixels read one by one
  // agree with the area read.
  std::vector<platform::ScreenPoint> points;
  for (int y = 0; y < 400; y += 50) {
    for (int x = 0; x < 400; x += 50) points.push_back({100 + x, 200 + y});
  }
  const std::vector<uint32_t> colours = screen->read_pixels(points);
  ASSERT_EQ(colours.size(), points.size());
  bool black = false, white = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t at = (size_t(points[i].y - 200) * 400 + size_t(points[i].x - 100)) * 3;
    const uint32_t captured =
        uint32_t(image.bgr[at + 2]) << 16 | uint32_t(image.bgr[at + 1]) << 8 | image.bgr[at];
    EXPECT_EQ(colours[i], captured) << "at " << points[i].x << "," << points[i].y;
    black |= colours[i] == 0;
    white |= colours[i] == 0xffffff;
  }
  EXPECT_TRUE(black && white);

  // Somewhere else of another size (the shared image is made anew), then
  // beyond the screen.
  EXPECT_EQ(screen->capture({0, 0, 1024, 768}).width, 1024);
  EXPECT_TRUE(screen->capture({900, 0, 1100, 100}).empty());
  EXPECT_EQ(screen->read_pixels({{2000, 2000}}), std::vector<uint32_t>{0});
}

TEST(X11PageKeys, PageKeysAreSeenAndStillReachTheFocusedWindow) {
  DesktopRig rig(1024, 768);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto show = rig.show("1024x768+0+0");
  ASSERT_TRUE(show);
  PageKeyWatch watch(rig);

  ASSERT_TRUE(rig.xdotool({"key", "Next"}));
  ASSERT_TRUE(rig.xdotool({"key", "Prior"}));
  EXPECT_EQ(watch.keys(2), (std::vector<PageKey>{PageKey::kPageDown, PageKey::kPageUp}));
  EXPECT_TRUE(show->wait_for_output("key Next\nkey Prior\n", 5s)) << "nothing is swallowed";

  // With Alt held, and other keys, nothing; the Page Down after them shows
  // they have been looked at.
  ASSERT_TRUE(rig.xdotool({"key", "alt+Next", "alt+Prior", "a", "Home", "KP_Next", "Next"}));
  EXPECT_EQ(watch.keys(3), (std::vector<PageKey>{PageKey::kPageDown, PageKey::kPageUp,
                                                 PageKey::kPageDown}));
  EXPECT_TRUE(show->wait_for_output("key a\n", 5s));
}

TEST(X11PageKeys, HeldPageUpRepeatsAsTheKeyboardDoes) {
  DesktopRig rig(1024, 768);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  // The server's repeat: after 300 ms, 20 a second.
  ASSERT_EQ(rig.xvfb().run({"xset", "r", "rate", "300", "20"}), 0);
  PageKeyWatch watch(rig);

  ASSERT_TRUE(rig.xdotool({"keydown", "Prior", "sleep", "1", "keyup", "Prior"}));
  const std::vector<PageKey> keys = watch.keys(5);
  EXPECT_GE(keys.size(), 5u) << "the first press and its repeats";
  EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](PageKey k) { return k == PageKey::kPageUp; }));
}
