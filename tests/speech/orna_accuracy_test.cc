// How well our engine hears its commands, and how often other speech wakes
// it: every command in two espeak-ng voices, each after the wake-up phrase,
// through an agent as the console feeds it; then a minute of talk with no
// command in it through the keyphrase spotter. The table is printed; the
// bounds below are well under what the engine reaches, so that only a real
// loss fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "speech/orna/agent_config.h"
#include "speech/orna/sphinx_engine.h"
#include "speech/sphinx/command_spotter.h"
#include "tests/speech/orna_events.h"
#include "tests/support/spoken_text.h"

namespace {

const char* const kVoices[] = {"en-us+m3", "en-us+f2"};
const char* const kCommands[] = {"next slide",       "previous slide",  "start recording",
                                 "pause recording",  "resume recording", "stop recording",
                                 "spotlight",        "magnifier",       "laser",
                                 "mouse"};
const char* const kTalk[] = {
    "good morning everyone and thank you for coming",
    "today I want to talk about our plans for the next year",
    "we have grown a lot and our customers keep asking for more features",
    "sales went up by twelve percent and our costs stayed about the same",
    "the second part is about the new products we will launch in the spring",
    "let us look at the chart on this slide",
    "as you can see the growth came mostly from the northern region",
    "are there any questions about these results before we move on",
};

std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Outcome {
  bool woke = false;
  std::string heard;  // the command, empty for none
};

// Wakes `agent` and speaks the wake-up phrase and `command` in `voice`.
Outcome say(orna::IORNAAgent& agent, EventRecorder& events, const std::string& voice,
            const std::string& command) {
  const size_t from = events.lines().size();
  agent.sendMessage(*orna::IORNAMessage::create(orna::kMsgWakeup, 0, 0, "", nullptr));
  const std::vector<int16_t> pcm =
      joined({silence(1000), spoken("presenter wake up", voice), silence(700),
              spoken(command, voice), silence(1500)});
  for (size_t at = 0; at < pcm.size(); at += 640) {
    auto buffer = orna::Buffer::alloc(1280);
    std::copy(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + 640),
              reinterpret_cast<int16_t*>(buffer->data()));
    agent.sendMessage(*orna::IORNAMessage::create(orna::kMsgAudio, 0, 0, "", std::move(buffer)));
  }
  // A sample that never woke the engine leaves it working: the end of the
  // audio does not put it to sleep, so the wait is for the idle state or
  // the time the sample takes at worst.
  events.wait_for("state 1", from, std::chrono::seconds(20));
  Outcome outcome;
  const auto all = events.events();
  for (size_t i = from; i < all.size(); ++i) {
    outcome.woke |= all[i].type == orna::kEventWakeup;
    if (all[i].type == orna::kEventResult) outcome.heard = result_command(all[i]);
  }
  return outcome;
}

std::string command_name(const std::string& phrase) {
  std::string name = phrase;
  for (char& c : name) c = c == ' ' ? '_' : c;
  return name;
}

}  // namespace

TEST(OrnaAccuracy, CommandsInTwoVoicesAndFalseWakeUps) {
  if (access("/usr/share/pocketsphinx/model/en-us/en-us/mdef", R_OK) != 0) {
    GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  }
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
  const auto engine = orna::create_sphinx_engine();
  int woke = 0;
  int right = 0;
  int samples = 0;
  std::printf("%-10s %-18s %-6s %s\n", "voice", "command", "woke", "heard");
  for (const char* voice : kVoices) {
    EventRecorder events;
    auto agent = engine->createAgent(R"({"speech":{"max_queued_audio_ms":60000}})", events);
    ASSERT_TRUE(agent);
    ASSERT_GE(events.wait_for("state 2"), 0);
    for (const char* command : kCommands) {
      const Outcome outcome = say(*agent, events, voice, command);
      std::printf("%-10s %-18s %-6s %s\n", voice, command, outcome.woke ? "yes" : "no",
                  outcome.heard.c_str());
      woke += outcome.woke;
      right += outcome.heard == command_name(command);
      ++samples;
    }
  }

  orna::AgentConfig config;
  std::string error;
  ASSERT_TRUE(orna::read_agent_config("{}", "/", &config, &error));
  auto spotter = sphinx::CommandSpotter::create(config.spotter, &error);
  ASSERT_TRUE(spotter) << error;
  std::vector<int16_t> talk;
  for (size_t i = 0; talk.size() < 60u * 16000; ++i) {
    talk = joined({talk, spoken(kTalk[i % 8], kVoices[i / 8 % 2]), silence(300)});
  }
  int false_wakeups = 0;
  for (size_t at = 0; at < talk.size(); at += 640) {
    false_wakeups +=
        static_cast<int>(spotter->feed(talk.data() + at, std::min<size_t>(640, talk.size() - at)).size());
  }
  std::printf("woke %d of %d, commands right %d of %d; false wake-ups %d in %.0f s of talk\n",
              woke, samples, right, samples, false_wakeups, talk.size() / 16000.0);
  EXPECT_GE(right * 10, samples * 7);
  EXPECT_LE(false_wakeups, 6);
}
