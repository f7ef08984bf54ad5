// The effect programs on a virtual X server of the test's own, measured
// from the pixels on the screen: the spotlight's lit circle and darkness,
// the magnifier's lens, and nothing left once they are ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <thread>

#include "platform/linux/backends.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/pointer_watch.h"
#include "tests/support/screen_probe.h"

using namespace std::chrono_literals;
using platform::ScreenPoint;

namespace {

constexpr int kWidth = 640, kHeight = 480;  // the spotlights' radii: 60 (1) and 120 (2)

uint32_t darkened(uint32_t rgb) { return ScreenProbe::darkened(rgb); }

// The test's desktop: stripes under the cursor, and a reader of the screen.
class EffectRig {
 public:
  EffectRig() : desktop_(kWidth, kHeight) {
    if (!desktop_.usable()) return;
    watch_ = std::make_unique<PointerWatch>(desktop_.display());
    probe_ = std::make_unique<ScreenProbe>(desktop_.display());
    std::string why_not;
    input_ = platform::open_x11_pointer_input(desktop_.display(), &why_not);
  }
  bool usable() const { return watch_ && watch_->ready() && probe_->usable() && input_; }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) {
    std::vector<std::string> full = argv;
    full[0] = bin_path(argv[0]);
    return std::make_unique<ChildProcess>(full,
                                          std::vector<std::string>{"DISPLAY=" + desktop_.display()});
  }
  void put_cursor(int x, int y) {
    input_->move_cursor_to({x, y});
    watch_->wait_motion_to(x, y, 5s);
  }
  uint32_t pixel(int x, int y) { return probe_->pixel(x, y); }
  bool wait_pixel(int x, int y, uint32_t colour) { return probe_->wait_pixel(x, y, colour); }
  std::vector<uint32_t> pixels(const std::vector<ScreenPoint>& points) {
    return probe_->screen().read_pixels(points);
  }
  // The points at `distance` around (x, y) in eight directions, on the screen.
  static std::vector<ScreenPoint> ring(int x, int y, int distance) {
    std::vector<ScreenPoint> points;
    for (int k = 0; k < 8; ++k) {
      const double angle = k * M_PI / 4;
      const ScreenPoint p{x + int(std::lround(distance * std::cos(angle))),
                          y + int(std::lround(distance * std::sin(angle)))};
      if (p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight) points.push_back(p);
    }
    return points;
  }
  // Whether every point shows its stripe's colour, lit or darkened.
  bool all(const std::vector<ScreenPoint>& points, bool lit) {
    const std::vector<uint32_t> colours = probe_->screen().read_pixels(points);
    for (size_t i = 0; i < points.size(); ++i) {
      const uint32_t stripe = PointerWatch::colour_at(points[i].x);
      if (colours[i] != (lit ? stripe : darkened(stripe))) {
        ADD_FAILURE() << points[i].x << "," << points[i].y << " shows " << std::hex << colours[i];
        return false;
      }
    }
    return true;
  }

 private:
  DesktopRig desktop_;
  std::unique_ptr<PointerWatch> watch_;
  std::unique_ptr<ScreenProbe> probe_;
  std::unique_ptr<platform::PointerInput> input_;
};

}  // namespace

TEST(EffectPrograms, TheSpotlightLightsACircleAroundTheCursorAndDarkensTheRest) {
  const struct {
    const char* size;
    int lit, dark;  // distances from the cursor
  } cases[] = {{"1", 50, 75}, {"2", 105, 140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EffectRig rig;
    if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
    rig.put_cursor(320, 240);
    auto spot = rig.start({"zelpra_spot", c.size});
    ASSERT_TRUE(rig.wait_pixel(5, 5, darkened(PointerWatch::colour_at(5))));
    EXPECT_TRUE(rig.all(EffectRig::ring(320, 240, c.lit), true));
    EXPECT_TRUE(rig.all(EffectRig::ring(320, 240, c.dark), false));

    // It follows the cursor.
    rig.put_cursor(150, 130);
    ASSERT_TRUE(rig.wait_pixel(320, 240, darkened(PointerWatch::colour_at(320))));
    // Where the circle now is, the test's desktop shows its background
    // until it has repainted its stripes on exposure: wait for them too.
    ASSERT_TRUE(rig.wait_pixel(150 + c.lit, 130, PointerWatch::colour_at(150 + c.lit)));
    EXPECT_TRUE(rig.all(EffectRig::ring(150, 130, c.lit), true));
    EXPECT_TRUE(rig.all(EffectRig::ring(150, 130, c.dark), false));

    // A stop signal ends it with nothing left on the screen.
    spot->send_signal(SIGTERM);
    EXPECT_EQ(spot->wait(5s), 0);
    EXPECT_TRUE(rig.wait_pixel(5, 5, PointerWatch::colour_at(5)));
    EXPECT_TRUE(rig.all(EffectRig::ring(150, 130, c.dark), true));
  }
}

TEST(EffectPrograms, TheMagnifierShowsWhatIsUnderTheCursorTwiceAsLarge) {
  EffectRig rig;
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  rig.put_cursor(203, 240);
  auto lens = rig.start({"zelpra_magnifier"});
  // The lens (160 pixels across) shows column 203 + ⌊d/2⌋ at column
  // 203 + d: each column twice, the cursor's at the cursor.
  const int probe = 203 + 40;
  ASSERT_TRUE(rig.wait_pixel(probe, 240, PointerWatch::colour_at(203 + 20)));
  std::vector<ScreenPoint> row;
  for (int d = -70; d <= 70; ++d) row.push_back({203 + d, 240});
  const std::vector<uint32_t> colours = rig.pixels(row);
  for (size_t i = 0; i < row.size(); ++i) {
    const int d = row[i].x - 203;
    const int source = 203 + int(std::floor(d / 2.0));
    EXPECT_EQ(colours[i], PointerWatch::colour_at(source)) << "at offset " << d;
  }
  EXPECT_EQ(rig.pixel(203, 240 + 120), PointerWatch::colour_at(203)) << "outside the lens";

  // Killed outright, it leaves nothing either.
  lens->kill_now();
  EXPECT_TRUE(rig.wait_pixel(probe, 240, PointerWatch::colour_at(probe)));
}

TEST(EffectPrograms, AnswerHelpAndVersionAndRefuseBadArguments) {
  const struct {
    std::vector<std::string> argv;
    int status;
    const char* first_words;
  } cases[] = {
      {{"zelpra_spot", "--help"}, 0, "usage: zelpra_spot 1|2"},
      {{"zelpra_spot", "--version"}, 0, "zelpra_spot " ZELPRA_VERSION},
      {{"zelpra_spot", "3"}, 2, ""},
      {{"zelpra_spot"}, 2, ""},
      {{"zelpra_magnifier", "-h"}, 0, "usage: zelpra_magnifier"},
      {{"zelpra_magnifier", "--version"}, 0, "zelpra_magnifier " ZELPRA_VERSION},
      {{"zelpra_magnifier", "x"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = c.argv;
    argv[0] = bin_path(argv[0]);
    ChildProcess program(argv, {"DISPLAY="});
    EXPECT_EQ(program.wait(5s), c.status) << c.argv.back();
    EXPECT_EQ(program.out().rfind(c.first_words, 0), 0u) << program.out();
  }
  ChildProcess no_display({bin_path("zelpra_spot"), "1"}, {"DISPLAY=:999"});
  EXPECT_EQ(no_display.wait(5s), 1);
  EXPECT_NE(no_display.err().find("cannot open the X display"), std::string::npos);
}
