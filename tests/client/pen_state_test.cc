// The client's picture of the pen, built from the service's notifications.
#include "client/core/pen_state.h"

#include <gtest/gtest.h>

namespace {

// Data of an hck_dev_status notification. recordState is always false here, so only battery and
// signal differ between the calls below.
Json::Value status(int battery, int signal) {
  Json::Value data;
  data["battery"] = battery;
  data["signal"] = signal;
  data["recordState"] = false;
  return data;
}

// Data of an hck_dev_arrival notification. An empty sn leaves a dongle without a pen, and a
// non-empty sn is stored as the pen's serial.
Json::Value serial(const std::string& sn) {
  Json::Value data;
  data["sn"] = sn;
  return data;
}

// The starting point of most tests: the service is running, pen SN-1 has arrived, and the status
// is battery 80 with signal 3.
PenState with_pen() {
  PenState state;
  state.service = PenState::Service::kRunning;
  apply_notification(state, "hck_dev_arrival", serial("SN-1"));
  apply_notification(state, "hck_dev_status", status(80, 3));
  return state;
}

}  // namespace

TEST(PenState, TheDongleAndThePenLinkFollowTheNotifications) {
  PenState state;
  state.service = PenState::Service::kRunning;
  // summary_of takes the current time in ms as its second argument; the recording case below adds
  // it to the recorded length. Here 0 is passed.
  EXPECT_EQ(summary_of(state, 0), "No dongle");
  EXPECT_TRUE(apply_notification(state, "hck_dev_arrival", serial("")));
  EXPECT_EQ(summary_of(state, 0), "Dongle without pen");
  EXPECT_TRUE(apply_notification(state, "hck_dev_arrival", serial("SN-1")));
  EXPECT_EQ(state.serial, "SN-1");
  EXPECT_TRUE(apply_notification(state, "hck_dev_status", status(80, 3)));
  EXPECT_EQ(summary_of(state, 0), "Pen linked, battery 80 %, signal 3");
  // apply_notification returns whether the state changed, so repeating the same status gives
  // false.
  EXPECT_FALSE(apply_notification(state, "hck_dev_status", status(80, 3))) << "nothing new";

  // A status with signal 0 drops the pen link while the dongle stays. hck_ble_linked, with no
  // data, sets the link again.
  EXPECT_TRUE(apply_notification(state, "hck_dev_status", status(80, 0)));
  EXPECT_FALSE(state.pen_linked) << "signal 0: out of reach";
  EXPECT_TRUE(apply_notification(state, "hck_ble_linked", Json::Value()));
  EXPECT_TRUE(state.pen_linked);

  EXPECT_TRUE(apply_notification(state, "hck_dev_remove", Json::Value()));
  EXPECT_FALSE(state.pen_linked);
  EXPECT_EQ(state.battery, 0);
  EXPECT_EQ(summary_of(state, 0), "No dongle");
  EXPECT_TRUE(apply_notification(state, "hck_dev_init_failure", Json::Value()));
  EXPECT_EQ(summary_of(state, 0), "The dongle could not be opened");
}

TEST(PenState, AStatusAnsweredWithoutADongleSaysNothingOfAPen) {
  PenState state;
  apply_notification(state, "hck_dev_status", status(0, 0));
  EXPECT_FALSE(state.pen_linked);
  EXPECT_EQ(state.dongle, PenState::Dongle::kNone);
}

// Members of the wrong JSON type count as absent: a battery given as the string "80" becomes 0,
// and an array signal unlinks the pen. Pointer modes 7, -1 and "2" are refused, while 3 is taken.
TEST(PenState, MalformedMembersAreReadAsNothing) {
  PenState state = with_pen();
  Json::Value bad;
  bad["battery"] = "80";
  bad["signal"] = Json::Value(Json::arrayValue);
  apply_notification(state, "hck_dev_status", bad);
  EXPECT_EQ(state.battery, 0);
  EXPECT_FALSE(state.pen_linked);
  Json::Value mode;
  for (const Json::Value& type : {Json::Value(7), Json::Value(-1), Json::Value("2")}) {
    mode["type"] = type;
    EXPECT_FALSE(apply_notification(state, "hck_laser_switch", mode)) << type.toStyledString();
  }
  mode["type"] = 3;
  EXPECT_TRUE(apply_notification(state, "hck_laser_switch", mode));
  EXPECT_EQ(state.pointer_mode, 3);
}

// Each case adds one condition to a linked pen and expects it to replace the idle line. Worked
// numbers: 3500 ms left reads "4 s"; 60000 + (6000 − 1000) = 65000 ms reads "01:05"; 3723000 ms
// reads "1:02:03".
TEST(PenState, TheSummarySaysWhatMattersMostFirst) {
  struct Case {
    const char* what;
    void (*set)(PenState&);
    const char* summary;
  };
  const Case cases[] = {
      {"restarting", [](PenState& s) { s.service = PenState::Service::kRestarting, s.restart_in_ms = 3500; },
       "Service stopped; starting it again in 4 s"},
      {"firmware", [](PenState& s) { s.firmware = PenState::Firmware::kRunning, s.firmware_step = 1; },
       "Updating firmware (step 3 of 4)"},
      {"recording", [](PenState& s) { s.recording = PenState::Recording::kRunning, s.length_ms = 60000, s.since_ms = 1000; },
       "Recording 01:05"},
      {"paused", [](PenState& s) { s.recording = PenState::Recording::kPaused, s.length_ms = 3723000; },
       "Paused at 1:02:03"},
      {"idle", [](PenState&) {}, "Pen linked, battery 80 %, signal 3"},
  };
  for (const Case& c : cases) {
    PenState state = with_pen();
    c.set(state);
    EXPECT_EQ(summary_of(state, 6000), c.summary) << c.what;
  }
}

TEST(PenState, VoiceAndCaptionsFollowTheirNotifications) {
  PenState state = with_pen();
  EXPECT_TRUE(apply_notification(state, "start_orna", Json::Value()));
  EXPECT_TRUE(state.voice_listening);
  EXPECT_TRUE(apply_notification(state, "stop_orna", Json::Value()));
  EXPECT_FALSE(state.voice_listening);
  EXPECT_TRUE(apply_notification(state, "rtasr_timeout", Json::Value()));
  EXPECT_TRUE(state.captions_unavailable);
  Json::Value frame;
  // The result member is itself JSON text, and its text member becomes the caption. The first
  // result also clears the captions_unavailable flag that rtasr_timeout set.
  frame["result"] = "{\"end\":1200,\"start\":0,\"text\":\"good morning\"}";
  frame["time"] = 1300;
  EXPECT_TRUE(apply_notification(state, "rtasr_result", frame));
  EXPECT_FALSE(state.captions_unavailable);
  EXPECT_EQ(state.last_caption, "good morning");
  // A result that is not JSON is taken whole as the caption.
  frame["result"] = "another server's frame";
  apply_notification(state, "rtasr_result", frame);
  EXPECT_EQ(state.last_caption, "another server's frame");
}
