// The voice console end to end: the simulated pen speaks the wake-up
// phrase and a command (espeak-ng), our engine hears them, and the client
// is told in the controller's order.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <unistd.h>

#include <sstream>

#include "tests/e2e/pen_rig.h"
#include "tests/support/spoken_text.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

// Parse errors are discarded, so a malformed result makes the field checks below fail without
// stopping the test.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  std::string ignored;
  Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &ignored);
  return value;
}

// Joins the sample runs in the order given into one buffer.
std::vector<int16_t> talk(const std::vector<std::vector<int16_t>>& parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Nothing called `name` has arrived so far (none is kept unread).
bool none_yet(PenRig& rig, const std::string& name) { return rig.count(name, 0ms) == 0; }

}  // namespace

TEST(VoiceConsole, HearsTheWakeUpPhraseAndACommandFromThePen) {
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
  // Looks for the English model's mdef file directly, because the engine cannot load without it.
  if (access("/usr/share/pocketsphinx/model/en-us/en-us/mdef", R_OK) != 0) {
    GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  }
  TempFolder sounds;
  const std::string wav = sounds.path() + "/command.wav";
  // The audio is 1500 of silence, the wake-up phrase, 700 of silence, the command, then 3000 of
  // silence, all in voice en-us+m3, mono at 16000 samples per second.
  write_wav(wav, 1, 16000,
            talk({silence(1500), spoken("presenter wake up", "en-us+m3"), silence(700),
                  spoken("next slide", "en-us+m3"), silence(3000)}));
  PenRig rig(PenRig::Options{{"--serial", "SIM-0001", "--audio", wav}});
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));

  rig.request("start_orna");
  ASSERT_TRUE(rig.expect("start_orna", 20s)) << "the engine loads and starts working";
  // Right after start_orna neither a result nor stop_orna may have arrived, so the client must be
  // told start, then result, then stop.
  EXPECT_TRUE(none_yet(rig, "orna_result"));
  EXPECT_TRUE(none_yet(rig, "stop_orna"));
  const auto result = rig.expect("orna_result", 40s);
  ASSERT_TRUE(result) << rig.service().out();
  const Json::Value heard = parsed((*result)["data"]["result"].asString());
  EXPECT_EQ(heard["command"], "next_slide") << (*result)["data"]["result"].asString();
  EXPECT_EQ(heard["text"], "next slide");
  EXPECT_TRUE(none_yet(rig, "stop_orna"));
  EXPECT_TRUE(rig.expect("stop_orna", 5s)) << "idle after the command";

  const std::string out = rig.service().out();
  // Each search starts where the previous one was found, so the output must show the wake-up, then
  // the start of speech, then its end, in that order. If an earlier search gives npos, the later
  // ones give npos too.
  const size_t wakeup = out.find("EVENT_WAKEUP:");
  const size_t begins = out.find("EVENT_VAD:BOS", wakeup);
  const size_t ends = out.find("EVENT_VAD:EOS", begins);
  EXPECT_NE(wakeup, std::string::npos) << out;
  EXPECT_NE(begins, std::string::npos) << out;
  EXPECT_NE(ends, std::string::npos) << out;

  rig.request("stop_orna");
  // The stop request must reach the engine, which shows when its stop command appears in the
  // service's output.
  ASSERT_TRUE(rig.service().wait_for_output("CMD_KEY_STOP_ORNA", 5s));
}
