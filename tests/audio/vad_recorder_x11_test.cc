// The speech-segment recorder on the X11 screen of a test's own Xvfb.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/tovin_vad_recoder.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;

namespace {

// The real clock's pauses: the screen is a real one, and moves on with it.
class RealPauses final : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Takes one snapshot of a new recording on `rig`'s display; the size of the
// JPEG saved (0 × 0 when none was).
cv::Size first_snapshot_size(const DesktopRig& rig, bool compress) {
  TestEnv test_env;
  test_env.use_display(rig.display());
  RealPauses env(test_env);
  TempFolder folder;
  std::mutex mutex;
  std::condition_variable saved;
  std::string name;
  auto recorder = create_vad_recorder(env);
  recorder->set_callback([&](int, const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex);
    name = file;
    saved.notify_all();
  });
  recorder->set_dir(folder.path(), compress);
  recorder->snapshot(0, true);
  std::unique_lock<std::mutex> lock(mutex);
  if (!saved.wait_for(lock, 30s, [&] { return !name.empty(); })) return cv::Size();
  return cv::imread(folder.path() + "/vad/" + name).size();
}

}  // namespace

TEST(VadRecorderOnX11, WideMonitorIsSavedAtHalfSizeWithCompress) {
  DesktopRig rig(3840, 1080);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  auto show = rig.show("3840x1080+0+0");
  ASSERT_TRUE(show && DesktopRig::show_slide(*show, 1));
  EXPECT_EQ(first_snapshot_size(rig, true), cv::Size(1920, 540));
  EXPECT_EQ(first_snapshot_size(rig, false), cv::Size(3840, 1080));
}

TEST(VadRecorderOnX11, PresentationPicksTheMonitorElseTheSecondIsTaken) {
  DesktopRig rig(3840, 1080);
  if (!rig.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
  ASSERT_TRUE(rig.xvfb().set_monitors({"*2560x1080+0+0", "1280x1080+2560+0"}));
  auto notes = rig.show("1000x800+100+100", false);
  ASSERT_TRUE(notes);
  EXPECT_EQ(first_snapshot_size(rig, false), cv::Size(1280, 1080)) << "the second monitor";

  auto show = rig.show("2560x1080+0+0");
  ASSERT_TRUE(show && DesktopRig::show_slide(*show, 1));
  EXPECT_EQ(first_snapshot_size(rig, false), cv::Size(2560, 1080)) << "where the slides are";
}
