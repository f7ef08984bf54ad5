// The speech-segment recorder on a desktop in memory (FakeScreen) and the
// test environment's manual clock.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

#include "audio/tovin_vad_recoder.h"
#include "tests/audio/slide_images.h"
#include "tests/support/fake_screen.h"
#include "tests/audio/eventually.h"
#include "tests/service/log_capture.h"
#include "tests/support/stranger.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;
using platform::ScreenRect;

namespace {

// How long a test waits for what it expects: a snapshot of a wide screen
// takes seconds in a sanitizer build on a busy machine.
constexpr auto kPatience = 30s;

struct Saved {
  int time;
  std::string name;
};

// A recorder on a fake screen of `width` × `height`, with a recording
// folder, that keeps what its callback hears.
class SnapshotRig {
 public:
  // With `pauses_pass`, every pause a snapshot asks for passes at once (the
  // clock moves on by it); without, the test moves the clock itself, or
  // lets the pauses pass later.
  explicit SnapshotRig(int width = 1920, int height = 1080, bool pauses_pass = true)
      : screen(width, height) {
    env.use_screen(&screen);
    recorder = create_vad_recorder(env);
    recorder->set_callback([this](int time, const std::string& name) {
      std::lock_guard<std::mutex> lock(mutex_);
      saved_.push_back({time, name});
      changed_.notify_all();
    });
    mkdir(folder().c_str(), 0700);
    if (pauses_pass) env.let_sleeps_pass();
  }
  ~SnapshotRig() {
    // A snapshot may still be waiting on the manual clock (a test that
    // failed half-way); the recorder ends before what its callback fills.
    env.let_sleeps_pass();
    recorder.reset();
  }

  // The milliseconds the clock has moved so far.
  uint32_t moved_ms() { return env.now_ms() - TestEnv::kStartMs; }

  std::string folder() const { return home.path() + "/talk"; }
  std::string vad() const { return folder() + "/vad"; }

  void show_slide(int n) { screen.show(chequer_slide(screen_width(), screen_height(), n), {0, 0}); }
  int screen_width() { return screen.monitors().front().width(); }
  int screen_height() { return screen.monitors().front().height(); }

  // What the callback has heard once `count` snapshots were saved (or
  // kPatience passed).
  std::vector<Saved> saved(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return saved_.size() >= count; });
    return saved_;
  }
  // The times heard once the snapshot at `last` was saved.
  std::vector<int> times_until(int last) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return !saved_.empty() && saved_.back().time == last; });
    std::vector<int> times;
    for (const Saved& s : saved_) times.push_back(s.time);
    return times;
  }

  // Waits until `count` snapshots of a still screen have looked at it: a
  // capture, and one more after a pause to see it was still.
  bool wait_still_snapshots(size_t count) { return screen.wait_captures(2 * count); }

  TestEnv env;
  FakeScreen screen;
  TempFolder home;
  std::unique_ptr<TovinVADRecoder> recorder;

 private:
  size_t saved_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return saved_.size();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Saved> saved_;
};

std::string index_line(const Saved& saved) {
  return "{\"thumbname\":\"" + saved.name + "\",\"time\":" + std::to_string(saved.time) + "}\n";
}

bool log_holds(const LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

cv::Size jpeg_size(const std::string& path) {
  const cv::Mat image = cv::imread(path);
  return image.size();
}

}  // namespace

TEST(VadRecorder, FirstSnapshotOfARecordingIsSavedWithItsIndexLine) {
  SnapshotRig rig;
  rig.show_slide(1);
  rig.recorder->set_dir(rig.folder(), true);
  ASSERT_TRUE(rig.recorder->snapshot(0, true));

  const std::vector<Saved> saved = rig.saved(1);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].time, 0);
  EXPECT_TRUE(std::regex_match(saved[0].name, std::regex("20[0-9]{15}\\.jpg"))) << saved[0].name;
  EXPECT_EQ(jpeg_size(rig.vad() + "/" + saved[0].name), cv::Size(1920, 1080));
  EXPECT_EQ(read_file(rig.vad() + "/vad.json"), index_line(saved[0]));
}

TEST(VadRecorder, SameSlideIsNotSavedAgainAndAnotherIs) {
  SnapshotRig rig;
  rig.show_slide(1);
  rig.recorder->set_dir(rig.folder(), true);
  rig.recorder->snapshot(0, true);
  rig.recorder->snapshot(1000, true);
  // The next slide comes once the second snapshot has looked.
  ASSERT_TRUE(rig.wait_still_snapshots(2));
  rig.show_slide(2);
  rig.recorder->snapshot(2000, true);

  EXPECT_EQ(rig.times_until(2000), (std::vector<int>{0, 2000}));
  const std::vector<Saved> saved = rig.saved(2);
  EXPECT_EQ(read_file(rig.vad() + "/vad.json"), index_line(saved[0]) + index_line(saved[1]));

  // A new recording starts a new series: its first snapshot is saved even
  // though the slide is the same.
  rig.recorder->set_dir(rig.folder(), true);
  rig.recorder->snapshot(0, false);
  EXPECT_EQ(rig.times_until(0).size(), 3u);
}

TEST(VadRecorder, WideMonitorsAreScaledDownOnlyWithCompress) {
  struct Case {
    int width, height;
    bool compress;
    cv::Size saved;
  };
  for (const Case& c : {Case{3840, 1080, true, {1920, 540}}, Case{3840, 1080, false, {3840, 1080}},
                        Case{2000, 1000, true, {2000, 1000}}, Case{4001, 900, true, {1333, 300}}}) {
    SnapshotRig rig(c.width, c.height);
    rig.show_slide(1);
    rig.recorder->set_dir(rig.folder(), c.compress);
    rig.recorder->snapshot(0, true);
    const std::vector<Saved> saved = rig.saved(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(jpeg_size(rig.vad() + "/" + saved[0].name), c.saved)
        << c.width << " wide, compress " << c.compress;
  }
}

TEST(VadRecorder, CapturesTheSecondMonitorUnlessThePresentationIsElsewhere) {
  struct Case {
    const char* what;
    std::vector<ScreenRect> monitors;
    std::optional<ScreenRect> presentation;
    ScreenRect captured;
  };
  const ScreenRect first{0, 0, 1280, 720}, second{1280, 0, 2560, 720};
  for (const Case& c : std::vector<Case>{
           {"one monitor: the first", {first}, std::nullopt, first},
           {"two monitors: the second", {first, second}, std::nullopt, second},
           {"the presentation on the second", {first, second}, second, second},
           {"the presentation on the first", {first, second}, ScreenRect{0, 0, 1280, 720}, first},
           {"the presentation off every monitor", {first, second}, ScreenRect{3000, 0, 4000, 720},
            first},
       }) {
    SnapshotRig rig(2560, 720);
    rig.screen.set_monitors(c.monitors);
    rig.screen.set_presentation(c.presentation);
    rig.recorder->set_dir(rig.folder(), true);
    rig.recorder->snapshot(0, true);
    ASSERT_TRUE(rig.screen.wait_captures(1)) << c.what;
    EXPECT_EQ(rig.screen.captured().front(), c.captured) << c.what;
  }
}

// Snapshots used to be taken in the middle of a cross-fade: the wait
// looked at nine points, of which a fade between two text slides changes
// one or none.
TEST(VadRecorder, SnapshotWaitsForTheWholeScreenToStandStill) {
  const ScreenRect whole{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    int changing_captures;  // captures after which the screen changes
    uint32_t waited_ms;
  };
  for (const Case& c : {Case{"a still screen: one look more", 0, 100},
                        Case{"a fade of five steps", 5, 600},
                        Case{"an endless animation: three seconds", 1000, 3000}}) {
    SnapshotRig rig;
    rig.recorder->set_dir(rig.folder(), true);
    // A fade from black in steps of 10 of grey (each changes every cell a
    // little), or an animation between two greys that never ends.
    int captures = 0;
    uint32_t grey = 0, grey_captured = 0;
    rig.screen.after_capture([&] {
      grey_captured = grey;
      if (++captures > c.changing_captures) return;
      grey = c.changing_captures > 100 ? 100 + uint32_t(captures % 2) * 100 : uint32_t(captures) * 10;
      rig.screen.fill(whole, grey * 0x010101u);
    });
    rig.recorder->snapshot(0, true);
    const std::vector<Saved> saved = rig.saved(1);
    ASSERT_EQ(saved.size(), 1u) << c.what;
    EXPECT_EQ(rig.moved_ms(), c.waited_ms) << c.what;
    const cv::Mat jpeg = cv::imread(rig.vad() + "/" + saved[0].name);
    ASSERT_FALSE(jpeg.empty()) << c.what;
    EXPECT_NEAR(cv::mean(jpeg)[1], double(grey_captured), 2.0) << c.what << ": the last frame";
  }
}

TEST(VadRecorder, ChangedCellsCountOnlyPastTheFineOrTheCoarseThreshold) {
  struct Case {
    int cells;
    bool fine;
    bool saved;
  };
  for (const Case& c : {Case{2, true, false}, Case{3, true, true}, Case{10, false, false},
                        Case{11, false, true}}) {
    SnapshotRig rig(640, 640);
    rig.recorder->set_dir(rig.folder(), true);
    rig.recorder->snapshot(0, true);
    ASSERT_TRUE(rig.wait_still_snapshots(1));
    // Whole cells turned white, apart from one another.
    for (int i = 0; i < c.cells; ++i) rig.screen.fill({i * 32, 64, i * 32 + 16, 80}, 0xffffff);
    rig.recorder->snapshot(1000, c.fine);
    // Something else altogether, to know the one before was decided.
    ASSERT_TRUE(rig.wait_still_snapshots(2));
    rig.show_slide(3);
    rig.recorder->snapshot(2000, true);
    const std::vector<int> expected = c.saved ? std::vector<int>{0, 1000, 2000} : std::vector<int>{0, 2000};
    EXPECT_EQ(rig.times_until(2000), expected)
        << c.cells << " cells apart, " << (c.fine ? "fine" : "coarse");
  }
}

// Two snapshot threads used to share the slide state.
TEST(VadRecorder, OverlappingRequestsRunOneAfterAnotherAndAtMostFourWait) {
  SnapshotRig rig(1920, 1080, false);
  rig.recorder->set_dir(rig.folder(), true);
  // The first snapshot waits on the clock while more are asked for.
  rig.show_slide(1);
  rig.recorder->snapshot(0, true);
  ASSERT_TRUE(rig.env.wait_sleepers(1, kPatience));
  for (int time = 1; time <= 6; ++time) EXPECT_TRUE(rig.recorder->snapshot(time * 1000, false));
  rig.env.let_sleeps_pass();
  // The two oldest of the six waiting were dropped; the others ran, in
  // order, each after the one before.
  ASSERT_TRUE(rig.wait_still_snapshots(5));
  rig.show_slide(7);
  rig.recorder->snapshot(9000, true);
  EXPECT_EQ(rig.times_until(9000), (std::vector<int>{0, 9000}));
  EXPECT_EQ(rig.screen.captured().size(), 6u * 2);
  EXPECT_EQ(rig.screen.most_reads_at_once(), 1);
}

// A folder that could not be made used to count its snapshots as saved.
TEST(VadRecorder, SnapshotsOfARecordingWithoutItsFolderAreNotSaved) {
  SnapshotRig rig;
  rig.show_slide(1);
  TempFolder elsewhere;
  ASSERT_EQ(symlink(elsewhere.path().c_str(), rig.vad().c_str()), 0);
  testing::internal::CaptureStderr();
  rig.recorder->set_dir(rig.folder(), true);  // "vad" leads elsewhere
  rig.recorder->set_dir(rig.home.path() + "/missing", true);  // no recording folder
  EXPECT_NE(testing::internal::GetCapturedStderr().find("create dir error!"), std::string::npos);
  rig.recorder->snapshot(0, true);

  // The next recording's folder works, and its first snapshot is the first
  // saved.
  unlink(rig.vad().c_str());
  rig.recorder->set_dir(rig.folder(), true);
  rig.recorder->snapshot(1000, true);
  EXPECT_EQ(rig.times_until(1000), std::vector<int>{1000});
  EXPECT_EQ(rig.screen.captured().size(), 2u) << "nothing captured for nowhere";
  EXPECT_EQ(read_file(elsewhere.path() + "/vad.json"), "");
}

// A JPEG that could not be written used to count as saved.
TEST(VadRecorder, SnapshotWhoseFileCannotBeWrittenIsNotSaved) {
  SnapshotRig rig;
  rig.show_slide(1);
  rig.recorder->set_dir(rig.folder(), true);
  const platform::LocalTime noon{2026, 3, 12, 12, 0, 0, 7};
  rig.env.set_local_time(noon);
  std::ofstream(rig.vad() + "/20260312120000007.jpg") << "taken";
  rig.recorder->snapshot(0, true);
  ASSERT_TRUE(rig.wait_still_snapshots(1));

  rig.env.set_local_time(std::nullopt);
  rig.recorder->snapshot(1000, true);  // the same slide: still the first saved
  EXPECT_EQ(rig.times_until(1000), std::vector<int>{1000});
  EXPECT_EQ(read_file(rig.vad() + "/20260312120000007.jpg"), "taken");
  EXPECT_EQ(read_file(rig.vad() + "/vad.json"), index_line(rig.saved(1)[0]));
}

// A snapshot whose index line was refused used to be reported (and count as
// the last slide) though the index never named it.
TEST(VadRecorder, SnapshotWhoseIndexLineIsRefusedIsNotKept) {
  const struct {
    const char* index;
    std::function<void(const std::string& index, const std::string& target)> plant;
  } cases[] = {
      {"a symbolic link", [](const std::string& index, const std::string& target) {
         ASSERT_EQ(symlink(target.c_str(), index.c_str()), 0);
       }},
      {"a FIFO", [](const std::string& index, const std::string&) {
         ASSERT_EQ(mkfifo(index.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    LogCapture log;
    SnapshotRig rig;
    rig.show_slide(1);
    rig.recorder->set_dir(rig.folder(), true);
    TempFolder elsewhere;
    const std::string target = elsewhere.path() + "/target";
    std::ofstream(target) << "kept";
    const std::string index = rig.vad() + "/vad.json";
    c.plant(index, target);
    rig.recorder->snapshot(0, true);
    ASSERT_TRUE(eventually([&] { return log_holds(log, "cannot add"); }, kPatience)) << c.index;
    EXPECT_EQ(folder_entries(rig.vad()), std::vector<std::string>{"vad.json"}) << c.index;

    // The same slide again, with a usable index: the refused snapshot was
    // not the last one kept, so this one is.
    unlink(index.c_str());
    rig.recorder->snapshot(1000, true);
    EXPECT_EQ(rig.times_until(1000), std::vector<int>{1000}) << c.index;
    EXPECT_EQ(read_file(index), index_line(rig.saved(1)[0])) << c.index;
    EXPECT_EQ(read_file(target), "kept") << c.index;
  }
}

// Snapshots in a vad/ folder that another user planted could be deleted or
// their index forged by that user: such a folder is refused like one that
// cannot be made.
TEST(VadRecorder, FolderThatIsNotOursAloneIsRefused) {
  const struct {
    const char* folder;
    mode_t mode;
    bool other_owner;
  } cases[] = {
      {"writable by the group", 0770, false},
      {"writable by everyone", 0777, false},
      {"another user's", 0700, true},
  };
  for (const auto& c : cases) {
    if (c.other_owner && !stranger_user()) {
      std::cout << "skipped \"" << c.folder << "\": " << stranger_skip_reason() << std::endl;
      continue;
    }
    SnapshotRig rig;
    rig.show_slide(1);
    ASSERT_EQ(mkdir(rig.vad().c_str(), 0700), 0);
    ASSERT_EQ(chmod(rig.vad().c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(chown(rig.vad().c_str(), *stranger_user(), *stranger_user()), 0);
    }
    testing::internal::CaptureStderr();
    rig.recorder->set_dir(rig.folder(), true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("create dir error!"), std::string::npos)
        << c.folder;
    rig.recorder->snapshot(0, true);
    // A later recording into a folder of its own is kept: nothing of the
    // refused one was.
    rmdir(rig.vad().c_str());
    rig.recorder->set_dir(rig.folder(), true);
    rig.recorder->snapshot(1000, true);
    EXPECT_EQ(rig.times_until(1000), std::vector<int>{1000}) << c.folder;
    // One snapshot's two captures: the slide and the look that finds the
    // screen still.
    EXPECT_EQ(rig.screen.captured().size(), 2u) << c.folder;
  }
}

// The recording's folder comes from the client: its name used to reach the
// snapshot folder's log line raw, able to forge a line of its own.
TEST(VadRecorder, AFolderNameCannotForgeALogLine) {
  LogCapture log;
  SnapshotRig rig;
  testing::internal::CaptureStderr();
  rig.recorder->set_dir(rig.home.path() + "/missing\n[ERR] forged", true);
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/missing\\n[ERR] forged/vad: No such file or directory\n"),
            std::string::npos)
      << lines[0];
}
