#pragma once
// What the recording tests share: the request, a recording folder, the
// numbers in a reply.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pen_rig.h"
#include "tests/support/mp3_probe.h"

// One 16 kHz MPEG-2 layer III frame: 576 samples.
inline constexpr double kFrameSeconds = 0.036;

// "start_recorder"'s data for `data_path` (as the client encodes it).
Json::Value record_request(const std::string& data_path, int noise = 0, int gain = 0);

// A member of a message's "data" as a number; -1 without a message.
int64_t number(const std::optional<Json::Value>& message, const char* key);

// A folder with a space in its name under the rig's home, made on
// construction, and its path as the client encodes it.
struct Folder {
  Folder(const PenRig& rig, const std::string& name = "my talk");
  std::string mp3() const { return path + "/audio.mp3"; }
  std::string path, encoded;
};

// Asks for "rec_time"; the time it answers (-1: no answer).
int64_t rec_time(PenRig& rig);

// "Xing" or "Info" when the information frame sits right behind the
// leading ID3v2 tag of the MP3 file `bytes`; empty otherwise.
std::string information_tag(const std::string& bytes);

// The service's log file in the rig's home.
std::string service_log(const PenRig& rig);

// The levels ("INF", "ERR", ...) of the lines of `log` that hold `texts`,
// each found after the one before; a text not found in that order reads
// "missing: TEXT".
std::vector<std::string> log_levels_in_order(const std::string& log,
                                             const std::vector<std::string>& texts);

// Checks that the MP3 file `path` is the recorder's stream (MP3, 16 kHz,
// one channel) and as long as the `length_ms` the service answered.
void expect_recorder_mp3(const std::string& path, int64_t length_ms);

void wait(std::chrono::milliseconds ms);

// The service and the simulated pen, linked, for a test that records.
class Recording : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(rig_.wait_until_linked("SIM-0001"));
  }
  // Starts a recording into `folder` and takes the reply.
  bool start_recording(const Folder& folder, int noise = 0) {
    rig_.request("start_recorder", record_request(folder.encoded, noise));
    return rig_.expect("start_recorder").has_value();
  }
  // Sends "stop_recorder"; the recorded length it answers (-1: no answer).
  int64_t stop_recording() {
    rig_.request("stop_recorder");
    return number(rig_.expect("stop_recorder"), "recordLength");
  }
  PenRig rig_{PenRig::Options{{"--serial", "SIM-0001"}}};
};
