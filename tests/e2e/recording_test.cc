/*
 * End-to-end recording tests against the simulated pen: each starts a recording in a fresh folder,
 * drives it with requests, pauses or an unplugged dongle, then checks the replies and the MP3 on
 * disk by its tags, its length against the answered one and the tones decoded from it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/env.h"
#include "tests/e2e/pen_rig.h"
#include "tests/e2e/recording_support.h"
#include "tests/support/mp3_probe.h"

using namespace std::chrono_literals;

namespace {

// pensim's built-in signal: 440 Hz at 12000 on the left, 1000 Hz at 8000 on
// the right.
constexpr double kLeftHz = 440, kLeftAmplitude = 12000, kRightHz = 1000;

TEST_F(Recording, RecordsTheLeftMicrophoneIntoATaggedMp3) {
  Folder folder(rig_);
  const uint32_t asked_at = platform::default_env().now_ms();
  rig_.request("start_recorder", record_request(folder.encoded));
  const auto started = rig_.expect("start_recorder");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["data"]["data_path"], folder.encoded) << "echoed as the client sent it";
  // The answered start time must lie within a second of the platform clock read just before the
  // request.
  EXPECT_NEAR(double(number(started, "time")), double(asked_at), 1000);
  EXPECT_TRUE(rig_.pen_received("cmd 8 2")) << "the pen is asked to stream";

  wait(1500ms);
  rig_.request("rec_time");
  EXPECT_GT(number(rig_.expect("rec_time"), "time"), 500);
  wait(1500ms);
  const int64_t length = stop_recording();
  EXPECT_GT(length, 2000);

  const std::string bytes = read_file(folder.mp3());
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 3), "ID3");
  // An ID3v1 tag fills the file's last 128 bytes and opens with "TAG".
  EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
  EXPECT_EQ(information_tag(bytes), "Xing") << "right behind the leading tag";

  expect_recorder_mp3(folder.mp3(), length);

  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  ASSERT_GT(pcm.size(), 32000u);
  // At 16 kHz, 8000 samples are half a second, so the ends are left out; the check above leaves at
  // least one second between them.
  const size_t begin = 8000, end = pcm.size() - 8000;
  const double left = tone_amplitude(pcm, begin, end, kLeftHz);
  EXPECT_NEAR(left, kLeftAmplitude, kLeftAmplitude * 0.1) << "offset removed, level restored";
  // With the left tone at 12000, the 1000 Hz right tone must stay under 240.
  EXPECT_LT(tone_amplitude(pcm, begin, end, kRightHz), left * 0.02) << "only the left microphone";
}

TEST_F(Recording, PauseLeavesThePausedSpanOutOfTheFile) {
  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(1500ms);
  rig_.request("pause_recorder");
  const int64_t paused_length = number(rig_.expect("pause_recorder"), "recordLength");
  EXPECT_GT(paused_length, 1000);
  wait(1500ms);

  const uint32_t asked_at = platform::default_env().now_ms();
  rig_.request("resume_recorder");
  const auto resumed = rig_.expect("resume_recorder");
  ASSERT_TRUE(resumed);
  // If the recording was paused after 1500 ms and resumed at T, the answer is about T - 1500, as
  // if it had run straight through.
  EXPECT_NEAR(double(number(resumed, "time")), double(asked_at - paused_length), 500)
      << "the start of a recording that ran without a pause";
  EXPECT_EQ((*resumed)["data"]["data_path"], folder.encoded);
  wait(1500ms);
  const int64_t length = stop_recording();

  const Mp3Probe probe = probe_mp3(folder.mp3());
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(probe.duration_s, length / 1000.0, kFrameSeconds + 0.001);
  EXPECT_GT(probe.duration_s, 2.4);
  // About 3 s were recorded; keeping the pause would give about 4.5 s, above this bound.
  EXPECT_LT(probe.duration_s, 3.8) << "the 1.5 s pause is not recorded";
}

TEST_F(Recording, PullingTheDongleRecordsSilenceAndKeepsWhatCameBefore) {
  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(1500ms);
  rig_.pen("unplug\n");
  EXPECT_TRUE(rig_.expect("hck_dev_remove"));
  wait(1500ms);
  EXPECT_GT(stop_recording(), 1500);
  EXPECT_TRUE(rig_.service().wait_for_output("so many blank!", 1s))
      << "the stream is asked for again";

  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  ASSERT_GT(pcm.size(), 24000u);
  // Samples 4000 to 16000 lie 0.25 to 1 s in, before the pull at 1.5 s.
  EXPECT_GT(tone_amplitude(pcm, 4000, 16000, kLeftHz), kLeftAmplitude * 0.8);
  const size_t tail = pcm.size() - 8000;
  // The last half second lies well after the pull.
  EXPECT_LT(tone_amplitude(pcm, tail, pcm.size(), kLeftHz), 100) << "silence after the pull";
}

TEST_F(Recording, AppExitWhileRecordingEndsTheRecordingFirst) {
  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(1000ms);
  rig_.pen("unplug\n");
  ASSERT_TRUE(rig_.expect("hck_dev_remove"));
  rig_.request("app_exit");
  // app_exit answers with the recording's stop before the status that shows no recording.
  EXPECT_GT(number(rig_.expect("stop_recorder"), "recordLength"), 500);
  const auto status = rig_.expect("hck_dev_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["data"]["recordState"], false);
  EXPECT_TRUE(probe_mp3(folder.mp3()).ok) << "the file is complete";
}

TEST_F(Recording, RequestsOutOfOrderDoNoHarm) {
  // Nothing runs yet, so the stop and the resume both answer a length of 0.
  EXPECT_EQ(stop_recording(), 0);
  rig_.request("resume_recorder");  // nothing to resume
  EXPECT_EQ(number(rig_.expect("stop_recorder"), "recordLength"), 0);

  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(500ms);
  rig_.request("pause_recorder");
  rig_.request("pause_recorder");
  // Each repeated request gets its own answer.
  EXPECT_EQ(rig_.count("pause_recorder", 2s), 2);
  rig_.request("resume_recorder");
  rig_.request("resume_recorder");
  EXPECT_EQ(rig_.count("resume_recorder", 2s), 2);
  wait(500ms);
  EXPECT_GT(stop_recording(), 500);
  EXPECT_TRUE(probe_mp3(folder.mp3()).ok);
}

}  // namespace
