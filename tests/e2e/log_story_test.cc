// The service's log file after a user's session with the simulated pen:
// what happened, in the order it happened, at the information level that
// the file keeps without a profile, and none of the receive time-outs of a
// quiet client.
#include <gtest/gtest.h>

#include "tests/e2e/recording_support.h"

using namespace std::chrono_literals;

namespace {

TEST(LogStory, ArrivalRecordingAndRemovalAreTold) {
  PenRig rig({{"--serial", "SIM-LOG"}});
  ASSERT_TRUE(rig.wait_until_linked("SIM-LOG"));
  rig.pen("link up\n");
  ASSERT_TRUE(rig.expect("hck_ble_linked"));

  const std::string missing = rig.home().path() + "/no such folder";
  rig.request("start_recorder", record_request(missing));
  ASSERT_TRUE(rig.expect("start_recorder"));
  ASSERT_TRUE(rig.expect("stop_recorder")) << "the failed start is ended at once";

  // A line end in the folder's name must not start a line of its own.
  Folder folder(rig, "monday talk\n[INF] forged");
  rig.request("start_recorder", record_request(folder.encoded));
  ASSERT_TRUE(rig.expect("start_recorder"));
  // The client is quiet for a while: the receive time-out passes.
  EXPECT_TRUE(rig.service().wait_for_output("\n-1:11\n", 12s)) << "still echoed as it was";
  rig.request("pause_recorder");
  ASSERT_TRUE(rig.expect("pause_recorder"));
  rig.request("resume_recorder");
  ASSERT_TRUE(rig.expect("resume_recorder"));
  rig.request("stop_recorder");
  const int64_t length = number(rig.expect("stop_recorder"), "recordLength");
  ASSERT_GT(length, 9000);

  rig.pen("link down\n");
  ASSERT_TRUE(rig.expect("hck_dev_status"));
  rig.pen("unplug\n");
  ASSERT_TRUE(rig.expect("hck_dev_remove"));
  // Echoed once the line is in the file.
  ASSERT_TRUE(rig.service().wait_for_output("dongle removed, serial number SIM-LOG\n", 5s));

  const std::string log = service_log(rig);
  const std::string mp3 = rig.home().path() + "/monday talk\\n[INF] forged/audio.mp3";
  const std::vector<std::string> story = {
      "] dongle connected, serial number SIM-LOG\n",
      "] radio link to the pen up\n",
      "] recording not started: cannot open " + missing + "/audio.mp3\n",
      "] recording started: " + mp3 + " (noise suppression off, gain control off)\n",
      "] recording paused at ",
      "] recording resumed after a pause of ",
      "] recording stopped: " + std::to_string(length) + " ms in " + mp3 + "\n",
      "] radio link to the pen down\n",
      "] dongle removed, serial number SIM-LOG\n",
  };
  EXPECT_EQ(log_levels_in_order(log, story),
            (std::vector<std::string>{"INF", "INF", "ERR", "INF", "INF", "INF", "INF", "INF",
                                      "INF"}))
      << log;
  EXPECT_EQ(log.find("-1:11"), std::string::npos) << "a quiet client is no error";
  EXPECT_EQ(log.find("\n[INF] forged"), std::string::npos);
}

}  // namespace
