// Page turns and slide snapshots end to end: the service and the simulated
// pen, a desktop of the test's own (Xvfb) with a presentation on it, keys
// typed through the X server.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/pen_rig.h"
#include "tests/e2e/recording_support.h"
#include "tests/support/desktop_rig.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPageTurnDelay = 500ms;
// A key is taken as typed when xdotool has ended, but the service hears it
// from the X server an instant before that (a few milliseconds on a loaded
// machine), so its delay may have begun before the test's clock starts.
constexpr auto kKeyHeardBeforeXdotoolEnds = 50ms;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SlideSnapshots : public testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.usable()) GTEST_SKIP() << "Xvfb, xdotool or xrandr is not installed";
    presentation_ = desktop_.show("1920x1080+0+0");
    ASSERT_TRUE(presentation_);
    PenRig::Options options;
    options.pensim_args = {"--serial", "SIM-0001"};
    options.display = desktop_.display();
    rig_ = std::make_unique<PenRig>(options);
    ASSERT_TRUE(rig_->wait_until_linked("SIM-0001"));
  }

  // Shows slide `n`, types `keys` (xdotool's arguments) and returns when
  // xdotool has typed them.
  Clock::time_point turn_to(int n, const std::vector<std::string>& keys) {
    EXPECT_TRUE(DesktopRig::show_slide(*presentation_, n));
    EXPECT_TRUE(desktop_.xdotool(keys));
    return Clock::now();
  }

  // The next "vad_capture"; records it.
  std::optional<Json::Value> next_capture(std::chrono::milliseconds timeout = 5s) {
    auto capture = rig_->expect("vad_capture", timeout);
    if (capture) captures_.push_back((*capture)["data"]);
    return capture;
  }

  DesktopRig desktop_{1920, 1080};
  std::unique_ptr<ChildProcess> presentation_;
  std::unique_ptr<PenRig> rig_;
  std::vector<Json::Value> captures_;
};

}  // namespace

TEST_F(SlideSnapshots, PageTurnsWhileRecordingSaveEachNewSlide) {
  ASSERT_TRUE(DesktopRig::show_slide(*presentation_, 1));
  Folder folder(*rig_);
  rig_->request("start_recorder", record_request(folder.encoded));
  ASSERT_TRUE(rig_->expect("start_recorder"));
  const auto first = next_capture();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["data"]["time"], 0) << "the recording's first slide";

  // One page turn: a snapshot half a second later.
  Clock::time_point typed = turn_to(2, {"key", "Next"});
  ASSERT_TRUE(next_capture());
  EXPECT_GE(Clock::now() - typed, kPageTurnDelay - kKeyHeardBeforeXdotoolEnds);
  EXPECT_GT(captures_.back()["time"].asInt(), 0);

  // Three turns 200 ms apart: one snapshot, half a second after the third.
  typed = turn_to(3, {"key", "Next", "sleep", "0.2", "key", "Next", "sleep", "0.2", "key", "Next"});
  ASSERT_TRUE(next_capture());
  EXPECT_GE(Clock::now() - typed, kPageTurnDelay - kKeyHeardBeforeXdotoolEnds)
      << "half a second after the third key, not the first";

  // Page Up held for a second, on a keyboard that repeats sooner than the
  // snapshot's delay: each repeat puts the snapshot off.
  ASSERT_EQ(desktop_.xvfb().run({"xset", "r", "rate", "250", "30"}), 0);
  typed = turn_to(4, {"keydown", "Prior", "sleep", "1", "keyup", "Prior"});
  ASSERT_TRUE(next_capture());
  EXPECT_GE(Clock::now() - typed, kPageTurnDelay - 100ms) << "the last repeat came before the release";
  EXPECT_EQ(rig_->count("vad_capture", 1500ms), 0) << "one snapshot for the whole burst";

  // Paused, nothing.
  rig_->request("pause_recorder");
  ASSERT_TRUE(rig_->expect("pause_recorder"));
  turn_to(5, {"key", "Next"});
  EXPECT_EQ(rig_->count("vad_capture", kPageTurnDelay + 1s), 0);
  rig_->request("resume_recorder");
  ASSERT_TRUE(rig_->expect("resume_recorder"));
  turn_to(6, {"key", "Prior"});
  ASSERT_TRUE(next_capture());

  rig_->request("stop_recorder");
  ASSERT_TRUE(rig_->expect("stop_recorder"));
  // Idle, nothing.
  turn_to(7, {"key", "Next"});
  EXPECT_EQ(rig_->count("vad_capture", kPageTurnDelay + 1s), 0);

  // Every snapshot reported is a file in the folder, listed in vad.json in
  // the same order.
  const std::vector<std::string> index = lines_of(read_file(folder.path + "/vad/vad.json"));
  ASSERT_EQ(index.size(), captures_.size());
  for (size_t i = 0; i < captures_.size(); ++i) {
    const std::string name = captures_[i]["img"].asString();
    EXPECT_TRUE(file_exists(folder.path + "/vad/" + name)) << name;
    EXPECT_EQ(index[i], "{\"thumbname\":\"" + name + "\",\"time\":" +
                            std::to_string(captures_[i]["time"].asInt64()) + "}");
    if (i > 0) {
      EXPECT_GT(captures_[i]["time"].asInt64(), captures_[i - 1]["time"].asInt64());
    }
  }
  // The presentation had every key.
  const std::string keys = presentation_->out();
  size_t next_keys = 0;
  for (size_t at = keys.find("key Next\n"); at != std::string::npos; at = keys.find("key Next\n", at + 1)) {
    ++next_keys;
  }
  EXPECT_EQ(next_keys, 6u);
}

TEST(SlideSnapshotsWithoutADisplay, ServiceSaysSoOnceAndRecordsWithoutSnapshots) {
  PenRig rig(PenRig::Options{{"--serial", "SIM-0001"}});
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));
  Folder folder(rig);
  rig.request("start_recorder", record_request(folder.encoded));
  ASSERT_TRUE(rig.expect("start_recorder"));
  EXPECT_EQ(rig.count("vad_capture", 1500ms), 0);
  rig.request("stop_recorder");
  EXPECT_GT(number(rig.expect("stop_recorder"), "recordLength"), 1000);

  const std::string out = rig.service().out();
  const std::string line = "no page turns or slide snapshots: no X display (DISPLAY is not set)";
  const size_t at = out.find(line);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "once";
}
