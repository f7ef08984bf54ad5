// Slide snapshots of a deck the test draws itself, shown full screen on a
// desktop of the test's own (Xvfb) by slide_show, turned by the page keys
// typed through the X server while the service records: slides of one
// template with other titles or another bullet line, slides that differ in
// hue alone, a blinking text cursor, a cross-fade, two full-screen windows.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>

#include "audio/slides/slide_compare.h"
#include "tests/audio/slide_images.h"
#include "tests/e2e/pen_rig.h"
#include "tests/e2e/recording_support.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Longer than a page turn's delay, a second's fade and the wait for a still
// screen together.
constexpr auto kNoSnapshotWait = 2500ms;

const DeckSlide kAgenda{"Agenda", {"Where we stand", "What comes next", "Questions"}};

DeckSlide titled(const std::string& title) {
  DeckSlide slide = kAgenda;
  slide.title = title;
  return slide;
}

DeckSlide with_bullet(DeckSlide slide, size_t line, const std::string& text) {
  slide.bullets[line] = text;
  return slide;
}

// A plain slide in `rgb`: red 0xc80000 and green 0x006600 are one grey.
DeckSlide plain(uint32_t rgb) { return DeckSlide{"", {}, rgb, false}; }

void write_ppm(const std::string& path, const platform::ScreenImage& image) {
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (size_t i = 0; i + 2 < image.bgr.size(); i += 3) {
    file.put(char(image.bgr[i + 2])).put(char(image.bgr[i + 1])).put(char(image.bgr[i]));
  }
}

cv::Mat as_mat(const platform::ScreenImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, const_cast<uint8_t*>(image.bgr.data()));
}

class SlideDeck : public testing::Test {
 protected:
  // A desktop of `width` (monitors given by `monitors`, if any) with
  // slide_show on its first 1920 × 1080 pixels showing `deck`.
  void start(const std::vector<DeckSlide>& deck, int width = 1920,
             const std::vector<std::string>& monitors = {}) {
    desktop_ = std::make_unique<DesktopRig>(width, 1080);
    if (!desktop_->usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
    if (!monitors.empty()) ASSERT_TRUE(desktop_->xvfb().set_monitors(monitors));
    std::string command = "deck";
    for (size_t i = 0; i < deck.size(); ++i) {
      slides_.push_back(deck_slide(1920, 1080, deck[i]));
      const std::string path = files_.path() + "/" + std::to_string(i) + ".ppm";
      write_ppm(path, slides_.back());
      command += " " + path;
    }
    show_ = desktop_->show("1920x1080+0+0");
    ASSERT_TRUE(show_);
    show_->send_input(command + "\n");
    ASSERT_TRUE(show_->wait_for_output("deck 0\n", 10s));
  }

  void start_service_and_recording() {
    PenRig::Options options;
    options.pensim_args = {"--serial", "SIM-0001"};
    options.display = desktop_->display();
    rig_ = std::make_unique<PenRig>(options);
    ASSERT_TRUE(rig_->wait_until_linked("SIM-0001"));
    folder_ = std::make_unique<Folder>(*rig_);
    rig_->request("start_recorder", record_request(folder_->encoded));
    ASSERT_TRUE(rig_->expect("start_recorder"));
  }

  // The next snapshot's JPEG; empty when none came.
  cv::Mat next_snapshot() {
    const auto capture = rig_->expect("vad_capture", 8s);
    if (!capture) return cv::Mat();
    ++snapshots_;
    return cv::imread(folder_->path + "/vad/" + (*capture)["data"]["img"].asString());
  }

  // How far `jpeg` is from deck slide `n`, in cells a viewer would see
  // differ (the JPEG's own losses see none).
  int distance_from_slide(const cv::Mat& jpeg, size_t n) const {
    return slide_distance(slide_thumbnail(jpeg), slide_thumbnail(as_mat(slides_.at(n))),
                          kVisibleChange);
  }

  // Types `keys` (xdotool's arguments).
  void type(const std::vector<std::string>& keys) { ASSERT_TRUE(desktop_->xdotool(keys)); }

  size_t index_lines() const {
    std::ifstream index(folder_->path + "/vad/vad.json");
    size_t lines = 0;
    for (std::string line; std::getline(index, line);) ++lines;
    return lines;
  }

  TempFolder files_;
  std::unique_ptr<DesktopRig> desktop_;
  std::vector<platform::ScreenImage> slides_;
  std::unique_ptr<ChildProcess> show_;
  std::unique_ptr<PenRig> rig_;
  std::unique_ptr<Folder> folder_;
  size_t snapshots_ = 0;
};

}  // namespace

// With the slide hash, different slides of one template and slides of
// different hue often saved nothing.
TEST_F(SlideDeck, EveryTurnToADifferentSlideSavesItOnceAndNothingElseDoes) {
  start({kAgenda, titled("Results"), with_bullet(titled("Results"), 1, "What we learnt"),
         plain(0xc80000), plain(0x006600), plain(0x006600)});
  if (IsSkipped()) return;
  start_service_and_recording();
  cv::Mat jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(distance_from_slide(jpeg, 0), 0) << "the recording's first slide";

  for (size_t n = 1; n <= 4; ++n) {
    type({"key", "Next"});
    jpeg = next_snapshot();
    ASSERT_FALSE(jpeg.empty()) << "slide " << n;
    EXPECT_EQ(distance_from_slide(jpeg, n), 0) << "slide " << n;
  }
  // The same slide again, turned to forward and back, with a text cursor
  // blinking on it meanwhile.
  type({"key", "Next"});
  EXPECT_EQ(rig_->count("vad_capture", kNoSnapshotWait), 0) << "an identical slide";
  show_->send_input("blink 900 500 3 44\n");
  type({"key", "Prior"});
  EXPECT_EQ(rig_->count("vad_capture", kNoSnapshotWait), 0) << "back, with a blinking cursor";

  rig_->request("stop_recorder");
  ASSERT_TRUE(rig_->expect("stop_recorder"));
  EXPECT_EQ(index_lines(), 5u);
}

// A one-second cross-fade used to be caught half-way: two slides blended.
TEST_F(SlideDeck, CrossFadingSlideshowGivesTheFinalSlidesOnly) {
  start({kAgenda, titled("Results"), with_bullet(titled("Results"), 1, "What we learnt"),
         plain(0xc80000), plain(0x2050c0)});
  if (IsSkipped()) return;
  show_->send_input("fade on\n");
  start_service_and_recording();
  ASSERT_FALSE(next_snapshot().empty());

  type({"key", "Next"});
  cv::Mat jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(distance_from_slide(jpeg, 1), 0) << "the title after the fade";

  type({"key", "Next"});
  jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(distance_from_slide(jpeg, 2), 0) << "the bullet line after the fade";

  // Three keys 200 ms apart: each fade starts over from where the last one
  // stood; one snapshot, of the last slide.
  type({"key", "Next", "sleep", "0.2", "key", "Next", "sleep", "0.2", "key", "Next"});
  jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(distance_from_slide(jpeg, 4), 0) << "the last of a burst";
  EXPECT_EQ(rig_->count("vad_capture", kNoSnapshotWait), 0);
  EXPECT_TRUE(show_->wait_for_output("deck 4\n", 1s));
}

// A presenter console in full screen on the other monitor, on top, used to
// be captured instead of the slides.
TEST_F(SlideDeck, WithTwoFullScreenWindowsTheOneThatHadTheKeyIsCaptured) {
  start({kAgenda, titled("Results")}, 3840, {"*1920x1080+0+0", "1920x1080+1920+0"});
  if (IsSkipped()) return;
  auto console = desktop_->show("1920x1080+1920+0");  // on top, with the focus
  ASSERT_TRUE(console && DesktopRig::show_slide(*console, 3));
  const std::string slides_window = std::to_string(DesktopRig::window_of(*show_));
  const std::string console_window = std::to_string(DesktopRig::window_of(*console));
  type({"windowfocus", "--sync", slides_window});
  start_service_and_recording();
  cv::Mat jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(jpeg.size(), cv::Size(1920, 1080));
  EXPECT_EQ(distance_from_slide(jpeg, 0), 0) << "before any key: the window with the focus";

  // The key goes to the slides; the presenter then clicks into the console
  // before the snapshot is taken.
  type({"key", "Next", "windowfocus", "--sync", console_window});
  jpeg = next_snapshot();
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(distance_from_slide(jpeg, 1), 0) << "the window the key went to";
}
