// What the recording requests leave on disk and tell the client when they
// come at awkward moments: a resume after the end, a second start, a file
// that cannot be opened, the dongle pulled for a while.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/recording_support.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Json::Value record_state(PenRig& rig) {
  rig.request("dev_status");
  const auto status = rig.expect("hck_dev_status");
  return status ? (*status)["data"]["recordState"] : Json::Value("no answer");
}

// A resume after a stop used to start the pipeline again, emptying the
// finished file, and then to answer "resume_recorder" with a start time
// though nothing had resumed: the client is told that no recording runs.
TEST_F(Recording, ResumeAfterTheEndLeavesTheFinishedFileAsItIs) {
  Folder folder(rig_);
  ASSERT_TRUE(start_recording(folder));
  wait(1200ms);
  const int64_t length = stop_recording();
  ASSERT_GT(length, 800);
  const std::string finished = read_file(folder.mp3());

  for (int i = 0; i < 2; ++i) {
    rig_.request("resume_recorder");
    EXPECT_EQ(number(rig_.expect("stop_recorder"), "recordLength"), length);
  }
  EXPECT_EQ(rig_.count("resume_recorder", 500ms), 0);
  wait(500ms);
  EXPECT_EQ(record_state(rig_), false);
  EXPECT_EQ(rec_time(rig_), length);
  EXPECT_EQ(read_file(folder.mp3()), finished);
}

// A second start used to answer with the new folder while the audio went
// on into the first file.
TEST_F(Recording, StartIntoAnotherFolderFinishesTheRunningRecordingFirst) {
  Folder first(rig_, "first talk"), second(rig_, "second talk");
  ASSERT_TRUE(start_recording(first));
  wait(1200ms);
  rig_.request("start_recorder", record_request(second.encoded));
  const int64_t first_length = number(rig_.expect("stop_recorder"), "recordLength");
  EXPECT_GT(first_length, 800);
  const auto started = rig_.expect("start_recorder");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["data"]["data_path"], second.encoded);
  const Mp3Probe first_probe = probe_mp3(first.mp3());
  ASSERT_TRUE(first_probe.ok);
  EXPECT_NEAR(first_probe.duration_s, first_length / 1000.0, kFrameSeconds + 0.001);

  wait(1200ms);
  const int64_t second_length = stop_recording();
  EXPECT_GT(second_length, 800);
  EXPECT_NEAR(probe_mp3(second.mp3()).duration_s, second_length / 1000.0, kFrameSeconds + 0.001);
}

TEST_F(Recording, StartIntoTheRunningRecordingsFolderGoesOnWithIt) {
  Folder folder(rig_);
  rig_.request("start_recorder", record_request(folder.encoded));
  const auto first = rig_.expect("start_recorder");
  ASSERT_TRUE(first);
  wait(1000ms);
  // The same folder, encoded another way.
  rig_.request("start_recorder", record_request(rig_.home().path() + "/my+talk"));
  const auto again = rig_.expect("start_recorder");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["data"]["time"], (*first)["data"]["time"]);
  EXPECT_EQ((*again)["data"]["data_path"], folder.encoded) << "the running recording's";
  wait(1000ms);

  rig_.request("stop_recorder");
  EXPECT_EQ(rig_.count("stop_recorder", 1s), 1) << "the recording ended once";
  const int64_t length = rec_time(rig_);
  EXPECT_GT(length, 1700) << "the file was not started again";
  EXPECT_NEAR(probe_mp3(folder.mp3()).duration_s, length / 1000.0, kFrameSeconds + 0.001);
}

// The client used to be told that the recording started, rec_time then
// gave the length of the recording before, and the talk was lost unseen.
TEST_F(Recording, FileThatCannotBeOpenedIsReportedAtOnce) {
  Folder earlier(rig_, "earlier");
  ASSERT_TRUE(start_recording(earlier));
  wait(1000ms);
  ASSERT_GT(stop_recording(), 500);

  Folder taken(rig_, "taken");
  ASSERT_EQ(mkdir(taken.mp3().c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::string data_path;
  };
  const Case cases[] = {
      {"missing folder", rig_.home().path() + "/no/such/folder"},
      {"path too long", rig_.home().path() + "/" + std::string(300, 'x')},
      {"audio.mp3 is a folder", taken.encoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.request("start_recorder", record_request(c.data_path));
    const auto started = rig_.expect("start_recorder");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["data"]["data_path"], c.data_path);
    EXPECT_EQ(number(rig_.expect("stop_recorder"), "recordLength"), 0) << "unasked, at once";
    EXPECT_EQ(rec_time(rig_), 0);
    EXPECT_EQ(record_state(rig_), false);
  }
  const std::string log = service_log(rig_);
  size_t errors = 0;
  for (size_t at = log.find("open_file error:1 exit(119)"); at != std::string::npos;
       at = log.find("open_file error:1 exit(119)", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 3u) << log;
  rig_.request("keepalive");
  EXPECT_TRUE(rig_.expect("keepalive")) << "the service keeps running";
}

// Each 100 ms of an outage used to add only 64 ms of silence.
TEST_F(Recording, OutageKeepsTheFileInStepWithTheClock) {
  Folder folder(rig_);
  const Clock::time_point asked = Clock::now();
  ASSERT_TRUE(start_recording(folder));
  wait(1000ms);
  rig_.pen("unplug\n");
  ASSERT_TRUE(rig_.expect("hck_dev_remove"));
  wait(3000ms);
  rig_.pen("plug\n");
  ASSERT_TRUE(rig_.wait_until_linked("SIM-0001"));
  wait(1000ms);
  const int64_t length = stop_recording();
  EXPECT_NEAR(length / 1000.0, seconds_since(asked), 0.4);
  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  ASSERT_GT(pcm.size(), 8000u);
  EXPECT_GT(tone_amplitude(pcm, pcm.size() - 6000, pcm.size(), 440), 5000)
      << "the pen's audio came back";
}

}  // namespace
