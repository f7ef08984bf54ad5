// How a recording survives the end of the service: asked to end by a
// signal, or killed outright.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/recording_support.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

class RecordingAtStopSignal : public Recording, public testing::WithParamInterface<int> {};

// A signal used to end the process where it stood, leaving a file cut at a
// 4 KiB boundary without its information frame.
TEST_P(RecordingAtStopSignal, IsFinishedAndTheServiceEndsWithStatusZero) {
  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(1500ms);
  rig_.service().send_signal(GetParam());
  const int64_t length = number(rig_.expect("stop_recorder"), "recordLength");
  EXPECT_GT(length, 1000) << "the client hears the recording's end";
  EXPECT_EQ(rig_.service().wait(10s), 0);

  const std::string bytes = read_file(folder.mp3());
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(information_tag(bytes), "Xing");
  EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
  const Mp3Probe probe = probe_mp3(folder.mp3());
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(probe.duration_s, length / 1000.0, kFrameSeconds + 0.001);
  EXPECT_NE(service_log(rig_).find("Ostrivo Logging File! End-Time:"), std::string::npos)
      << "the log's closing banner";
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordingAtStopSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// The file used to be written in 4 KiB pieces: seconds of a quiet talk,
// whose frames are small, at the least.
TEST_F(Recording, KilledServiceLosesNoMoreThanAboutASecond) {
  const std::string quiet = rig_.home().path() + "/quiet.wav";
  write_wav(quiet, 1, 16000, std::vector<int16_t>(16000, 0));
  rig_.pen("audio " + quiet + "\n");
  Folder folder(rig_);
  const Clock::time_point asked = Clock::now();
  ASSERT_TRUE(start_recording(folder));
  wait(2000ms);
  const double recorded_s = std::chrono::duration<double>(Clock::now() - asked).count();
  rig_.service().kill_now();
  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  EXPECT_GT(pcm.size() / 16000.0, recorded_s - 1.0);
}

}  // namespace
