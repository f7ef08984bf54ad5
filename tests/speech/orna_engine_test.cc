// Our engine on PocketSphinx: the parameters it accepts, and what its agent
// hears in speech made by espeak-ng.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "speech/orna/agent_config.h"
#include "speech/orna/sphinx_engine.h"
#include "tests/speech/orna_events.h"
#include "tests/support/spoken_text.h"

using namespace std::chrono_literals;

namespace {

// One parameter string for read_agent_config and the text its error must contain when refused.
struct ConfigCase {
  const char* name;
  std::string params;
  const char* refusal;  // a part of the reason; null: accepted
};

// The cases cover each check: the type of the top level and sections, number ranges, keyphrase
// characters, NUL bytes, paths leaving the engine's folder even behind fo|, and the shape of
// asr.commands. The last case sets every key and must stay last, since the next test reads it with
// back().
std::vector<ConfigCase> config_cases() {
  return {
      {"no JSON", "{", "not a JSON object"},
      {"an array", "[]", "not a JSON object"},
      {"a section that is no object", R"({"speech":[]})", "\"speech\" is not an object"},
      {"a threshold as text", R"({"ivw":{"threshold":"1e-20"}})", "threshold"},
      {"a threshold above 1", R"({"ivw":{"threshold":2}})", "threshold"},
      {"a phone loop of 0", R"({"ivw":{"phone_loop":0}})", "phone_loop"},
      {"a timeout too short", R"({"speech":{"command_timeout_ms":100}})", "command_timeout_ms"},
      {"an endless queue", R"({"speech":{"max_queued_audio_ms":1e9}})", "max_queued_audio_ms"},
      {"a keyphrase with capitals", R"({"ivw":{"keyphrase":"Hello presenter"}})", "keyphrase"},
      {"a keyphrase with a NUL", "{\"ivw\":{\"keyphrase\":\"hello\\u0000x\"}}", "keyphrase"},
      {"a path with a NUL", "{\"model\":{\"dictionary\":\"a\\u0000b\"}}", "NUL"},
      {"a path out of the folder", R"({"model":{"dictionary":"../../etc/passwd"}})",
       "leaves the engine's folder"},
      {"a marked path out of the folder", R"({"ivw":{"res_path":"fo|x/../../kw"}})",
       "leaves the engine's folder"},
      {"commands that are no object", R"({"asr":{"commands":["next slide"]}})", "commands"},
      {"a command without phrases", R"({"asr":{"commands":{"next":[]}}})", "commands"},
      {"a phrase with punctuation", R"({"asr":{"commands":{"next":["next, slide"]}}})",
       "commands"},
      {"a phrase that is no string", R"({"asr":{"commands":{"next":[1]}}})", "commands"},
      {"nothing set", "{}", nullptr},
      {"every key set",
       R"({"speech":{"wakeup_mode":"manual","command_timeout_ms":1000,"max_command_ms":900,
           "max_queued_audio_ms":400},
           "ivw":{"keyphrase":"okay pen","threshold":1e-30,"phone_loop":1e-5,
                  "res_path":"fo|ivw/kw.txt"},
           "asr":{"vad_threshold":2.5,"commands":{"blank":["black screen"]}},
           "model":{"acoustic_model":"hmm","dictionary":"/d/words.dict"},
           "login":{"appid":"x"}})",
       nullptr},
  };
}

TEST(OrnaAgentConfig, RefusesWhatItCannotUse) {
  for (const ConfigCase& c : config_cases()) {
    SCOPED_TRACE(c.name);
    orna::AgentConfig config;
    std::string error;
    // /opt/e/ORNA/ is the engine's folder: relative paths resolve under it and may not leave it.
    const bool accepted = orna::read_agent_config(c.params, "/opt/e/ORNA/", &config, &error);
    if (c.refusal) {
      EXPECT_FALSE(accepted);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    } else {
      EXPECT_TRUE(accepted) << error;
    }
  }
}

TEST(OrnaAgentConfig, ReadsEveryKeyAndDefaultsToDebiansModel) {
  orna::AgentConfig config;
  std::string error;
  // With {}, the defaults are keyphrase wake-up, "presenter wake up", the system pocketsphinx
  // en-us model, and default commands where "next page" maps to next_slide.
  ASSERT_TRUE(orna::read_agent_config("{}", "/opt/e/ORNA/", &config, &error));
  EXPECT_TRUE(config.wake_by_keyphrase);
  EXPECT_EQ(config.spotter.keyphrase, "presenter wake up");
  EXPECT_EQ(config.spotter.acoustic_model, "/usr/share/pocketsphinx/model/en-us/en-us");
  EXPECT_EQ(orna::command_for(config.commands, "next page"), "next_slide");

  // Reads into the same config, so every field checked below must have been overwritten.
  ASSERT_TRUE(orna::read_agent_config(config_cases().back().params, "/opt/e/ORNA/", &config,
                                      &error));
  EXPECT_FALSE(config.wake_by_keyphrase);
  EXPECT_EQ(config.command_timeout_ms, 1000u);
  EXPECT_EQ(config.max_command_ms, 900u);
  EXPECT_EQ(config.max_queued_audio_ms, 400u);
  EXPECT_EQ(config.spotter.keyphrase, "okay pen");
  EXPECT_DOUBLE_EQ(config.spotter.keyphrase_threshold, 1e-30);
  EXPECT_DOUBLE_EQ(config.spotter.phone_loop_probability, 1e-5);
  // fo| is dropped and the relative path is joined to the engine's folder. The dictionary, already
  // absolute, is kept as given.
  EXPECT_EQ(config.spotter.keyword_file, "/opt/e/ORNA/ivw/kw.txt") << "marker dropped";
  EXPECT_DOUBLE_EQ(config.spotter.vad_threshold, 2.5);
  EXPECT_EQ(config.spotter.acoustic_model, "/opt/e/ORNA/hmm");
  EXPECT_EQ(config.spotter.dictionary, "/d/words.dict");
  EXPECT_EQ(orna::command_for(config.commands, "black screen"), "blank");
  EXPECT_EQ(orna::command_for(config.commands, "next slide"), "") << "the defaults are replaced";
  // The grammar lists only the configured phrases, here a single alternative.
  EXPECT_EQ(config.spotter.grammar_jsgf,
            "#JSGF V1.0;\ngrammar commands;\npublic <command> = black screen;\n");
}

// The model file pocketsphinx needs. The speech tests skip without it.
bool have_model() {
  return access("/usr/share/pocketsphinx/model/en-us/en-us/mdef", R_OK) == 0;
}

// An agent of our engine, fed by the test.
class AgentRig {
 public:
  // agent_ stays null when createAgent refuses the parameters. The agent reports to events, which
  // is declared before it and so outlives it.
  explicit AgentRig(const std::string& params) : engine_(orna::create_sphinx_engine()) {
    agent_ = engine_->createAgent(params, events);
  }
  // The agent goes first, while the engine and the recorder it reports to still exist.
  ~AgentRig() { agent_.reset(); }

  bool made() const { return agent_ != nullptr; }
  // A message without samples carries no buffer. With samples, the buffer holds them as raw bytes,
  // 2 per sample.
  void send(int type, const std::vector<int16_t>& samples = {}) {
    std::unique_ptr<orna::Buffer> buffer;
    if (!samples.empty()) {
      buffer = orna::Buffer::alloc(samples.size() * sizeof(int16_t));
      std::copy(samples.begin(), samples.end(), reinterpret_cast<int16_t*>(buffer->data()));
    }
    agent_->sendMessage(*orna::IORNAMessage::create(type, 0, 0, "", std::move(buffer)));
  }
  // `samples` in blocks of 640, as the console sends them.
  void audio(const std::vector<int16_t>& samples) {
    for (size_t at = 0; at < samples.size(); at += 640) {
      const size_t end = std::min(samples.size(), at + 640);
      std::vector<int16_t> block(samples.begin() + at, samples.begin() + end);
      // The last block is padded with zeros to 640, so every audio message is 1280 bytes. For
      // example, 1000 samples give one full block, then 360 samples plus 280 zeros.
      block.resize(640);
      send(orna::kMsgAudio, block);
    }
  }

  EventRecorder events;

 private:
  std::unique_ptr<orna::Engine> engine_;
  std::unique_ptr<orna::IORNAAgent> agent_;
};

std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Room for every block the tests send at once.
std::string params_with(const std::string& speech) {
  // `speech` is spliced inside the speech object after max_queued_audio_ms, so a non-empty one
  // must start with a comma, as the callers' do.
  return R"({"speech":{"max_queued_audio_ms":120000)" + speech + "}}";
}

// Used as a statement: the caller supplies the closing semicolon.
#define SKIP_WITHOUT_SPEECH()                                                          \
  if (!have_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";            \
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed"

TEST(OrnaSphinxEngine, HearsTheKeyphraseThenACommand) {
  SKIP_WITHOUT_SPEECH();
  AgentRig rig(params_with(""));
  ASSERT_TRUE(rig.made());
  // Events are recorded as short lines such as "state 2" or "result next_slide".
  ASSERT_GE(rig.events.wait_for("state 2"), 0) << "ready once the model is loaded";
  rig.send(orna::kMsgWakeup);
  rig.audio(joined({silence(1000), spoken("presenter wake up"), silence(700), spoken("next slide"),
                    silence(1500)}));
  ASSERT_GE(rig.events.wait_for("state 1"), 0);
  // The expected order is ready, the wake-up message's return 0, state 3, the keyphrase wakeup,
  // speech start and end (vad 0 and 2), the command's result, and then state 1.
  EXPECT_EQ(rig.events.lines(),
            (std::vector<std::string>{"state 2", "return 0", "state 3", "wakeup", "vad 0", "vad 2",
                                      "result next_slide", "state 1"}));
}

// Without the keyphrase mode the wake-up message wakes the engine itself.
TEST(OrnaSphinxEngine, WakesOnTheMessageInAnotherMode) {
  SKIP_WITHOUT_SPEECH();
  AgentRig rig(params_with(R"(,"wakeup_mode":"key")"));
  ASSERT_GE(rig.events.wait_for("state 2"), 0);
  rig.send(orna::kMsgWakeup);
  rig.audio(joined({silence(800), spoken("stop recording"), silence(1500)}));
  ASSERT_GE(rig.events.wait_for("state 1"), 0);
  EXPECT_EQ(rig.events.lines(),
            (std::vector<std::string>{"state 2", "return 0", "state 3", "wakeup", "vad 0", "vad 2",
                                      "result stop_recording", "state 1"}));
  // Event 3 is the wakeup, and its info names the message as what woke the engine.
  EXPECT_NE(rig.events.events()[3].info.find("\"by\":\"message\""), std::string::npos);
}

// Audio before the wake-up message is not listened to; after the wake-up
// a command must begin in time, or the engine goes back to sleep.
TEST(OrnaSphinxEngine, SleepsWhenNoCommandBeginsInTime) {
  SKIP_WITHOUT_SPEECH();
  AgentRig rig(params_with(R"(,"wakeup_mode":"key","command_timeout_ms":1000)"));
  ASSERT_GE(rig.events.wait_for("state 2"), 0);
  // Speech before the wake-up message, keyphrase included, must not wake the engine. After it,
  // 1500 ms of silence passes the 1000 ms command timeout, giving sleep 1 and then state 1.
  rig.audio(joined({spoken("presenter wake up"), spoken("next slide")}));
  rig.send(orna::kMsgWakeup);
  rig.audio(silence(1500));
  ASSERT_GE(rig.events.wait_for("state 1"), 0);
  EXPECT_EQ(rig.events.lines(), (std::vector<std::string>{"state 2", "return 0", "state 3",
                                                          "wakeup", "sleep 1", "state 1"}));
}

TEST(OrnaSphinxEngine, ReportsAModelThatDoesNotLoad) {
  // Needs no speech tools. The agent is still made, and the failed load arrives as error 20001
  // naming the path.
  AgentRig rig(R"({"model":{"acoustic_model":"/nonexistent/hmm"}})");
  ASSERT_TRUE(rig.made());
  ASSERT_GE(rig.events.wait_for("error 20001", 0, 10s), 0);
  // Only the error line is recorded: no ready state comes.
  EXPECT_EQ(rig.events.lines().size(), 1u) << "never ready";
  EXPECT_NE(rig.events.events()[0].info.find("/nonexistent/hmm"), std::string::npos);
}

TEST(OrnaSphinxEngine, MakesNoAgentOnParametersItRefuses) {
  // A threshold given as text is refused, so createAgent returns no agent at all.
  AgentRig rig(R"({"ivw":{"threshold":"high"}})");
  EXPECT_FALSE(rig.made());
}

}  // namespace
