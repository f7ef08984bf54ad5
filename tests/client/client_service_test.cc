// The client's library against the real service and the simulated pen: the
// pen's keys record talks, a killed service comes back, failures are shown
// as failures, and a firmware package goes through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <filesystem>
#include <fstream>

#include "client/core/firmware_update.h"
#include "tests/client/client_rig.h"
#include "tests/client/qt_test_main.h"
#include "tests/support/firmware_package_maker.h"
#include "tests/support/mp3_probe.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Recording = PenState::Recording;

// These are pensim arguments beyond --socket; the serial is what the first test expects to see in
// the state.
const std::vector<std::string> kPen = {"--serial", "SN-CLIENT"};

// Returns the full paths of everything directly in root, sorted, or an empty list when root is not
// a directory.
std::vector<std::string> folders_in(const std::string& root) {
  std::vector<std::string> names;
  if (!fs::is_directory(root)) return names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records with the pen's key for `length` and stops with it; the talk's
// folder, "" when the recording did not run.
std::string record_with_key(ClientRig& rig, std::chrono::milliseconds length) {
  rig.pen("record-key start\n");
  if (!rig.wait_for(Recording::kRunning, 5s)) return "";
  spin_for(length);
  rig.pen("record-key stop\n");
  // The stop gets 20 s against the start's 5 s, and the talk's folder is read only once the state
  // is idle again.
  if (!rig.wait_for(Recording::kIdle, 20s)) return "";
  return rig.state().talk_folder;
}

// at_least_s is set below the recorded time, for example 2.5 s recorded is checked against 1.5 s.
void expect_playable(const std::string& folder, double at_least_s) {
  const Mp3Probe probe = probe_mp3(folder + "/audio.mp3");
  EXPECT_TRUE(probe.ok) << folder;
  EXPECT_GE(probe.duration_s, at_least_s) << folder;
}

}  // namespace

TEST(ClientService, TheRecordKeyRecordsEachTalkIntoANewFolder) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ClientRig rig(ClientRig::Options{kPen});
  ASSERT_TRUE(rig.wait_until_linked());
  EXPECT_EQ(rig.state().serial, "SN-CLIENT");

  const std::string first = record_with_key(rig, 2500ms);
  ASSERT_FALSE(first.empty()) << "the key's start and stop were answered";
  EXPECT_EQ(rig.state().recording_problem, "");
  // 2500 ms was recorded, so requiring at least 2000 ms leaves room for timing.
  EXPECT_GE(rig.state().length_ms, 2000) << "the stop's answer gives the length";
  expect_playable(first, 1.5);

  const std::string second = record_with_key(rig, 1000ms);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first) << "a folder is never reused";
  EXPECT_EQ(folders_in(rig.talks_root()), (std::vector<std::string>{first, second}));
  // The first talk is probed again to show that the second recording left it intact.
  expect_playable(first, 1.5);
  expect_playable(second, 0.5);
  EXPECT_TRUE(rig.failures.empty());
}

TEST(ClientService, AServiceKilledMidTalkComesBackAndTheNextKeyRecordsAgain) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ClientRig rig(ClientRig::Options{kPen});
  ASSERT_TRUE(rig.wait_until_linked());
  // The service asks the pen for its mode at the link, once more a second
  // later without an answer; a "laser" answer that comes after a choice
  // still undoes it. The presenter chooses once that has settled.
  spin_for(1500ms);
  // Mode 4 is chosen only after the 1.5 s settle, then waited for in the state before recording
  // starts.
  rig.client().set_pointer_mode(4);
  ASSERT_TRUE(spin_until([&] { return rig.state().pointer_mode == 4; }, 5s));
  rig.pen("record-key start\n");
  ASSERT_TRUE(rig.wait_for(Recording::kRunning, 5s));
  const std::string cut = rig.state().talk_folder;
  spin_for(1500ms);

  const long long killed = rig.service_pid();
  ASSERT_GT(killed, 0);
  // SIGKILL cannot be caught, so the service ends without any chance to close the talk.
  kill(static_cast<pid_t>(killed), SIGKILL);
  ASSERT_TRUE(spin_until([&] { return rig.state().service == PenState::Service::kRestarting; }, 5s));
  EXPECT_EQ(rig.state().restart_in_ms, 1000) << "the first back-off";
  // Timed from the first restarting state until the pen is linked again, which must take under 10
  // s.
  QElapsedTimer back;
  back.start();
  ASSERT_TRUE(rig.wait_until_linked()) << "state rebuilt from dev_status";
  EXPECT_LT(back.elapsed(), 10000);
  EXPECT_NE(rig.service_pid(), killed);
  EXPECT_EQ(rig.state().recording, Recording::kIdle);
  EXPECT_NE(rig.state().recording_problem, "") << "the cut recording is told";
  EXPECT_TRUE(spin_until([&] { return rig.state().pointer_mode == 4; }, 5s))
      << "the presenter's pointer mode is asked for again";
  // Killed outright, the service still leaves the talk so far playable.
  EXPECT_TRUE(probe_mp3(cut + "/audio.mp3").ok);

  const std::string next = record_with_key(rig, 1500ms);
  ASSERT_FALSE(next.empty()) << "the next key records again";
  EXPECT_NE(next, cut);
  expect_playable(next, 1.0);
}

TEST(ClientService, AStartWhoseFileCannotBeMadeIsShownAsFailedWithin2s) {
  TempFolder place;
  // A plain file, so the first case's root place/file/Talks has a file where a folder must be.
  std::ofstream(place.path() + "/file") << "x";
  // A talks folder so deep that the talk's folder can be made and its
  // audio.mp3 cannot (the path is too long for the system).
  std::string deep = place.path();
  while (deep.size() < 4060) deep += "/" + std::string(std::min<size_t>(200, 4060 - deep.size()), 'd');
  // The loop adds segments of one slash and at most 200 d characters until the path is at least
  // 4060 long, and the last segment brings it to 4060 or 4061.
  fs::create_directories(deep);
  struct Case {
    const char* what;
    std::string root;
    const char* reason;
  };
  const Case cases[] = {
      {"the talk folder cannot be made", place.path() + "/file/Talks", "could not be made"},
      {"the service cannot make the file", deep, "path too long"},
  };
  for (const Case& c : cases) {
    ClientRig::Options options(kPen);
    options.talks_root = c.root;
    // Each case gets a new rig, so failures and notes start empty.
    ClientRig rig(options);
    ASSERT_TRUE(rig.wait_until_linked()) << c.what;
    QElapsedTimer shown;
    // Timed from just before the key, so the 2 s check covers the whole way from pen to shown
    // failure.
    shown.start();
    rig.pen("record-key start\n");
    ASSERT_TRUE(spin_until([&] { return !rig.failures.empty(); }, 5s)) << c.what;
    EXPECT_LT(shown.elapsed(), 2000) << c.what;
    // Only the first reported reason is checked, for the case's substring.
    EXPECT_NE(rig.failures[0].find(c.reason), std::string::npos) << c.what << ": " << rig.failures[0];
    EXPECT_EQ(rig.state().recording, Recording::kIdle) << c.what;
    EXPECT_EQ(rig.notes.titles.back(), "Recording could not start") << c.what;
  }
}

TEST(ClientService, QuitFinishesTheRecordingBeforeTheServiceEnds) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto rig = std::make_unique<ClientRig>(ClientRig::Options(kPen));
  ASSERT_TRUE(rig->wait_until_linked());
  // The recording is started from the client rather than the pen's key.
  rig->client().start_recording();
  ASSERT_TRUE(rig->wait_for(Recording::kRunning, 5s));
  const std::string folder = rig->state().talk_folder;
  spin_for(1500ms);
  const long long service = rig->service_pid();
  bool done = false;
  // Connected before quit, so quit_done cannot be missed.
  QObject::connect(&rig->client(), &PenClient::quit_done, [&done] { done = true; });
  rig->client().quit();
  ASSERT_TRUE(spin_until([&done] { return done; }, 20s));
  // Signal 0 only checks that the process exists; -1 means it no longer does.
  EXPECT_EQ(kill(static_cast<pid_t>(service), 0), -1) << "the service has ended";
  // A duration that is not estimated means the file was finished before the service ended.
  EXPECT_FALSE(duration_is_estimated(folder + "/audio.mp3")) << "the file was finished";
  expect_playable(folder, 1.0);
}

TEST(ClientService, AFirmwarePackageGoesThroughTheDialogsStepsZeroToThree) {
  TempFolder place;
  const std::string store = place.path() + "/store";
  fs::create_directories(store);
  const std::string package = place.path() + "/pen firmware.bin";
  write_package(package, PackageImages{});
  // A different service program, with pensim given a store folder and the installed image names.
  ClientRig rig(ClientRig::Options({"--serial", "SN-FW", "--store", store, "--versions",
                                    "MS_1.0.1.bin,SS_1.0.0.bin,MB_1.0.0.bin,SB_1.0.1.bin"},
                                   "tursep2_quick_firmware"));
  ASSERT_TRUE(rig.wait_until_linked());
  FirmwareUpdate update(rig.client());
  std::vector<QString> versions;
  std::vector<int> steps;
  bool finished = false, ok = false;
  QObject::connect(&update, &FirmwareUpdate::version_known,
                   [&](const QString& version, const QString&) { versions.push_back(version); });
  QObject::connect(&update, &FirmwareUpdate::step_done, [&](int step) { steps.push_back(step); });
  QObject::connect(&update, &FirmwareUpdate::finished, [&](bool good, const QString&) {
    finished = true;
    ok = good;
  });

  update.check_version();
  ASSERT_TRUE(spin_until([&] { return versions.size() == 1; }, 15s));
  // 1.0.1 is the highest version among the names passed to pensim.
  EXPECT_EQ(versions[0], "1.0.1") << "the highest installed version";

  rig.client().start_recording();
  ASSERT_TRUE(rig.wait_for(Recording::kRunning, 5s));
  std::string refusal;
  // While recording, start refuses, and its refusal names the recording.
  EXPECT_FALSE(update.start(package, &refusal)) << "refused while recording";
  EXPECT_NE(refusal.find("recording"), std::string::npos) << refusal;
  rig.client().stop_recording();
  ASSERT_TRUE(rig.wait_for(Recording::kIdle, 20s));

  ASSERT_TRUE(update.start(package, &refusal)) << refusal;
  // The state shows the update running as soon as start returns.
  EXPECT_EQ(rig.state().firmware, PenState::Firmware::kRunning);
  // On timeout, the simulator's output is printed.
  ASSERT_TRUE(spin_until([&] { return finished; }, 60s)) << rig.simulator().out();
  EXPECT_TRUE(ok);
  // Each of the four steps is reported once, in order.
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(rig.state().firmware, PenState::Firmware::kDone);
  EXPECT_EQ(rig.notes.titles.back(), "Firmware update finished");
  update.check_version();
  ASSERT_TRUE(spin_until([&] { return versions.size() == 2; }, 15s));
  // Checked again after the update; the version is still 1.0.1.
  EXPECT_EQ(versions[1], "1.0.1");
}
