// The voice console on the scripted engine: the configuration it hands the
// engine, the events it reduces to callbacks and console lines, and its
// audio thread.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "speech/orna_config.h"
#include "speech/orna_console.h"
#include "speech/orna_listener.h"
#include "speech/sound_in_thread.h"
#include "tests/audio/recorder_fakes.h"
#include "tests/speech/scripted_orna_engine.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Tests compare parameters as parsed JSON values, so spacing and key order do not matter.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  in >> value;
  return value;
}

struct RewriteCase {
  const char* name;
  const char* config;
  const char* expected;  // the parameters as JSON; null: refused
};

// The cases show the rewrite's rules. Only when wakeup_mode is the string ivw does res_path gain
// the fo| prefix (if present and non-empty), and ivw becomes an object with vrk_lib_path. Every
// accepted case gets login replaced by the app id. Text that is not a JSON object is refused.
const RewriteCase kRewrites[] = {
    {"keyphrase mode marks res_path as a file and names the library",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"res_path":"ivw/kw.txt","x":1},"other":[1,2]})",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"res_path":"fo|ivw/kw.txt","x":1,
         "vrk_lib_path":"vrk.dll"},"other":[1,2],"login":{"appid":"app-1"}})"},
    {"an empty res_path stays empty",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"res_path":""}})",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"res_path":"","vrk_lib_path":"vrk.dll"},
         "login":{"appid":"app-1"}})"},
    {"a missing res_path is not made",
     R"({"speech":{"wakeup_mode":"ivw"}})",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"vrk_lib_path":"vrk.dll"},
         "login":{"appid":"app-1"}})"},
    {"an ivw that is no object becomes one",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":7})",
     R"({"speech":{"wakeup_mode":"ivw"},"ivw":{"vrk_lib_path":"vrk.dll"},
         "login":{"appid":"app-1"}})"},
    {"another wake-up mode leaves ivw alone",
     R"({"speech":{"wakeup_mode":"manual"},"ivw":{"res_path":"kw.txt"}})",
     R"({"speech":{"wakeup_mode":"manual"},"ivw":{"res_path":"kw.txt"},
         "login":{"appid":"app-1"}})"},
    {"a wake-up mode that is no string is no keyphrase mode",
     R"({"speech":{"wakeup_mode":["ivw"]},"ivw":{"res_path":"kw.txt"}})",
     R"({"speech":{"wakeup_mode":["ivw"]},"ivw":{"res_path":"kw.txt"},
         "login":{"appid":"app-1"}})"},
    {"a speech section that is no object is passed on",
     R"({"speech":"ivw"})", R"({"speech":"ivw","login":{"appid":"app-1"}})"},
    {"login is replaced whole, comments are dropped",
     "// the engine's file\n{\"login\": {\"appid\": \"old\", \"key\": \"secret\"} /* x */}",
     R"({"login":{"appid":"app-1"}})"},
    {"no JSON", "speech = ivw", nullptr},
    {"empty", "", nullptr},
    {"an array", "[{\"login\":1}]", nullptr},
    {"a string", "\"{}\"", nullptr},
};

TEST(OrnaConfig, RewritesTheConfigurationForTheEngine) {
  for (const RewriteCase& c : kRewrites) {
    SCOPED_TRACE(c.name);
    // The second argument is the app id that must appear as login.appid.
    const auto params = orna_parameters(c.config, "app-1");
    if (!c.expected) {
      EXPECT_FALSE(params);
      continue;
    }
    ASSERT_TRUE(params);
    // The first line feed must be the last character, so the parameters are a single line.
    EXPECT_EQ(params->find('\n'), params->size() - 1) << "one line, ended by a line feed";
    EXPECT_EQ(parsed(*params), parsed(c.expected)) << *params;
  }
}

// An empty result means refused: a folder, a missing path, a FIFO, or a file one byte over
// kMaxOrnaConfigBytes.
TEST(OrnaConfig, ReadsOnlyARegularFileOfBoundedSize) {
  TempFolder folder;
  const std::string path = folder.path() + "/orna.cfg";
  std::ofstream(path) << "{\"a\":1}";
  EXPECT_EQ(read_orna_config(path), "{\"a\":1}");
  EXPECT_EQ(read_orna_config(folder.path()), "") << "a folder";
  EXPECT_EQ(read_orna_config(folder.path() + "/missing"), "");
  const std::string fifo = folder.path() + "/fifo";
  // Opening a FIFO for reading with no writer would block, so this call returning at all is part
  // of the check.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_orna_config(fifo), "") << "never blocks on a FIFO";
  // Rewrites the same regular file, so only the size can be why it is refused.
  std::ofstream(path) << std::string(kMaxOrnaConfigBytes + 1, ' ');
  EXPECT_EQ(read_orna_config(path), "") << "too long";
}

// What the listener makes of one event: callbacks and console lines.
struct EventCase {
  const char* name;
  orna::ORNAEvent event;
  // Each callback the listener must make, as code and text, in order.
  std::vector<std::pair<int, std::string>> callbacks;
  // Everything the listener writes to its stream, exactly.
  const char* lines;
};

// A result event with `info`, plus `text` stored in its data under `key`. The callback text is the
// data entry named by the content's cnt_id.
orna::ORNAEvent result_event(const std::string& info, const std::string& key = "7",
                             const std::string& text = "{\"command\":\"laser\"}") {
  orna::ORNAEvent event = orna_event(orna::kEventResult, 0, info);
  event.data.put_binary(key, text);
  return event;
}

// Wraps content items in the data[0] shape, with params.sub set to nlp, which is the only sub that
// yields a callback.
std::string nlp_result(const std::string& content) {
  return R"({"data":[{"params":{"sub":"nlp"},"content":[)" + content + "]}]}";
}

// A cnt_id of 7 or "7" finds key 7, and a NUL inside the text survives whole. A missing, null,
// empty-array or empty-object cnt_id prints Content Id is empty. An id with no matching data
// prints nothing.
std::vector<EventCase> event_cases() {
  using orna::ORNAEvent;
  const std::string laser = "{\"command\":\"laser\"}";
  // Callback codes as the cases set them: ready 1, working 2, idle 3, a matched nlp result 4.
  // Other states, subs and event types make no callback.
  return {
      {"ready", orna_event(orna::kEventState, orna::kStateReady), {{1, ""}}, ""},
      {"working", orna_event(orna::kEventState, orna::kStateWorking), {{2, ""}}, ""},
      {"idle", orna_event(orna::kEventState, orna::kStateIdle), {{3, ""}}, ""},
      {"state 0", orna_event(orna::kEventState, 0), {}, ""},
      {"state 4", orna_event(orna::kEventState, 4), {}, ""},
      {"an nlp result", result_event(nlp_result(R"({"cnt_id":"7"})")), {{4, laser}}, ""},
      {"a numeric content id", result_event(nlp_result(R"({"cnt_id":7})")), {{4, laser}}, ""},
      {"a result with a NUL inside",
       result_event(nlp_result(R"({"cnt_id":"7"})"), "7", std::string("a\0b", 3)),
       {{4, std::string("a\0b", 3)}}, ""},
      {"another sub", result_event(R"({"data":[{"params":{"sub":"iat"},"content":[]}]})"), {}, ""},
      {"no sub", result_event(R"({"data":[{"params":{},"content":[{"cnt_id":"7"}]}]})"), {}, ""},
      {"a sub that is no string", result_event(R"({"data":[{"params":{"sub":1}}]})"), {}, ""},
      {"no cnt_id", result_event(nlp_result("{}")), {}, "Content Id is empty\n"},
      {"a null cnt_id", result_event(nlp_result(R"({"cnt_id":null})")), {}, "Content Id is empty\n"},
      {"an empty array", result_event(nlp_result(R"({"cnt_id":[]})")), {}, "Content Id is empty\n"},
      {"an empty object", result_event(nlp_result(R"({"cnt_id":{}})")), {}, "Content Id is empty\n"},
      {"no content at all", result_event(R"({"data":[{"params":{"sub":"nlp"}}]})"), {},
       "Content Id is empty\n"},
      {"a content id with no data", result_event(nlp_result(R"({"cnt_id":"8"})")), {}, ""},
      {"data of the wrong shape", result_event(R"({"data":{"params":5}})"), {}, ""},
      {"info that is no JSON", result_event("{oops"), {}, "parse error!\n{oops\n"},
      {"speech begins", orna_event(orna::kEventVad, 0), {}, "EVENT_VAD:BOS\n"},
      {"speech ends", orna_event(orna::kEventVad, 2), {}, "EVENT_VAD:EOS\n"},
      {"voice activity 1", orna_event(orna::kEventVad, 1), {}, ""},
      {"an error", orna_event(orna::kEventError, 20001, "no model"), {},
       "EVENT_ERROR:20001\nerror info is no model\n"},
      {"a wake-up", orna_event(orna::kEventWakeup, 0, "{\"keyword\":\"hi\"}"), {},
       "EVENT_WAKEUP:{\"keyword\":\"hi\"}\n"},
      {"sleep", orna_event(orna::kEventSleep, 1), {}, "EVENT_SLEEP:arg1=1\n"},
      {"a command's return", orna_event(orna::kEventCmdReturn, -3, "wakeup"), {},
       "EVENT_CMD_RETURN:-3\ninfo is wakeup\n"},
      {"parameters set", orna_event(orna::kEventSetParams, 4, "ok"), {},
       "CMD_SET_PARAMS:4\ninfo is ok\n"},
      {"type 7", orna_event(7, 1, "x"), {}, ""},
      {"type 9", orna_event(9, 1, "x"), {}, ""},
  };
}

TEST(OrnaListener, ReducesEventsToCallbacksAndConsoleLines) {
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, std::string>> calls;
    std::ostringstream out;
    // A fresh listener for each case, so calls and out hold only this event's effects.
    TovinORNAListener listener(
        [&](int code, const std::string& text) { calls.emplace_back(code, text); }, out);
    listener.onEvent(c.event);
    EXPECT_EQ(calls, c.callbacks);
    EXPECT_EQ(out.str(), c.lines);
  }
}

TEST(SoundInThread, TakesTheRightChannel) {
  // Three stereo frames, left then right. The last right sample is 32767, so the top of the range
  // must pass unchanged.
  const int16_t stereo[] = {10, -20, 11, -21, 12, 32767};
  int16_t mono[3] = {};
  // The count is in frames: 3 frames give 3 mono samples.
  take_right_channel(reinterpret_cast<const uint8_t*>(stereo), 3, reinterpret_cast<uint8_t*>(mono));
  EXPECT_EQ(std::vector<int16_t>(mono, mono + 3), (std::vector<int16_t>{-20, -21, 32767}));
}

// A console on the scripted engine and a fake pen, whose callback acts as
// the controller's: ready → wakeup, working → start.
class ConsoleRig {
 public:
  // With with_config false, no orna.cfg is written, so a test can write a bad one or none before
  // init.
  explicit ConsoleRig(bool with_config = true) {
    if (with_config) write_config("{\"speech\":{\"wakeup_mode\":\"ivw\"},\"login\":{}}");
    auto source = std::make_unique<FakeSource>();
    source_ = source.get();
    // Base folder with a trailing slash, app id, and the stream that receives console lines. The
    // engine's folder becomes this base plus ORNA/.
    ORNAConsole::Setup setup{folder_.path() + "/", "app-1", &out_};
    console_ = std::make_unique<ORNAConsole>(
        engine_, std::move(source), true,
        [this](int code, const std::string& text) { on_callback(code, text); }, setup);
  }

  void write_config(const std::string& text) {
    // A failing mkdir on an existing folder is ignored, so a second call just overwrites the file.
    mkdir((folder_.path() + "/ORNA").c_str(), 0700);
    mkdir((folder_.path() + "/ORNA/cfg").c_str(), 0700);
    std::ofstream(folder_.path() + "/ORNA/cfg/orna.cfg") << text;
  }

  // The engine answers the wake-up message with "working".
  void answer_wakeups() {
    engine_.on_message(orna::kMsgWakeup, orna_event(orna::kEventState, orna::kStateWorking));
  }

  std::vector<int> codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  std::string out() const { return out_.str(); }

  TempFolder folder_;
  ScriptedEngine engine_;
  FakeSource* source_ = nullptr;
  std::unique_ptr<ORNAConsole> console_;

 private:
  // The code is recorded under the lock and acted on outside it. wakeup and start can raise
  // further callbacks on this same thread, which would block on mutex_ if it were still held.
  void on_callback(int code, const std::string&) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      codes_.push_back(code);
    }
    if (code == 1) console_->wakeup();
    if (code == 2) console_->start();
  }

  std::ostringstream out_;
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};

size_t count_type(const std::vector<ScriptedEngine::Sent>& sent, int type) {
  return std::count_if(sent.begin(), sent.end(),
                       [type](const ScriptedEngine::Sent& s) { return s.type == type; });
}

TEST(OrnaConsole, GivesTheEngineItsFoldersAndTheRewrittenConfiguration) {
  ConsoleRig rig;
  // Both folders are known from construction, before init: base + ORNA/ and base + ORNA/log.
  EXPECT_EQ(rig.engine_.folder(), rig.folder_.path() + "/ORNA/");
  EXPECT_EQ(rig.engine_.log_folder(), rig.folder_.path() + "/ORNA/log");
  rig.console_->init();
  // init hands the engine one parameter string, the rewrite of ORNA/cfg/orna.cfg, and leaves one
  // agent alive.
  ASSERT_EQ(rig.engine_.params().size(), 1u);
  const Json::Value params = parsed(rig.engine_.params()[0]);
  EXPECT_EQ(params["login"]["appid"], "app-1");
  EXPECT_EQ(params["ivw"]["vrk_lib_path"], "vrk.dll");
  EXPECT_EQ(rig.engine_.agents_alive(), 1);
}

TEST(OrnaConsole, ABadConfigurationMakesNoAgent) {
  // Nested deeper than the JSON reader goes: once its own message escaped.
  const std::string too_deep = "{\"speech\":" + std::string(1100, '[');
  // No file, a cut-off object, an array and over-deep nesting must each give the same single
  // console line.
  for (const std::string& config : {std::string(), std::string("{\"login\":"),
                                    std::string("[]"), too_deep}) {
    // Only the first 20 characters, so the trace of the deep case stays short.
    SCOPED_TRACE(config.substr(0, 20));
    ConsoleRig rig(false);
    if (!config.empty()) rig.write_config(config);
    rig.console_->init();
    EXPECT_EQ(rig.out(), "orna.cfg has something wrong!\n");
    EXPECT_TRUE(rig.engine_.params().empty());
    rig.console_->wakeup();
    // A wakeup after a failed init sends nothing, showing that no agent was kept.
    EXPECT_TRUE(rig.engine_.sent().empty()) << "no agent to wake";
  }
}

// The controller's sequence: ready → wake up → working → audio flows, the
// right microphone only; stop ends it with the end of the audio and no
// agent left.
TEST(OrnaConsole, StreamsThePensRightChannelFromWorkingToStop) {
  ConsoleRig rig;
  rig.answer_wakeups();
  rig.console_->init();
  // raise runs the callback chain before returning. Code 1 calls wakeup, the scripted engine
  // answers working, and code 2 calls start, so both codes are there at once.
  ASSERT_TRUE(rig.engine_.raise(orna_event(orna::kEventState, orna::kStateReady)));
  EXPECT_EQ(rig.codes(), (std::vector<int>{1, 2}));

  std::vector<int16_t> stereo;
  // 640 stereo frames per push, with the right channel at -1000 - i. The mono block must therefore
  // run from -1000 down to -1639.
  for (int16_t i = 0; i < 640; ++i) {
    stereo.push_back(i);             // left
    stereo.push_back(-1000 - i);     // right
  }
  rig.source_->push(stereo);
  rig.source_->push(stereo);
  // The audio thread runs apart from the test, so the test waits until two messages of type 2 have
  // been sent.
  ASSERT_TRUE(rig.engine_.wait_sent([](const auto& sent) { return count_type(sent, 2) == 2; }));

  rig.console_->stop();
  const auto sent = rig.engine_.sent();
  // Exactly the wakeup, two audio blocks and the audio end reach the engine, with nothing else.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, orna::kMsgWakeup);
  EXPECT_EQ(sent[0].params, "");
  EXPECT_TRUE(sent[0].bytes.empty());
  for (int i : {1, 2}) {
    EXPECT_EQ(sent[i].type, orna::kMsgAudio);
    EXPECT_EQ(sent[i].params, "data_type=audio,sample_rate=16000");
    // 640 mono samples at 2 bytes each, half of each 2560-byte stereo push.
    ASSERT_EQ(sent[i].bytes.size(), 1280u);
    const auto* mono = reinterpret_cast<const int16_t*>(sent[i].bytes.data());
    EXPECT_EQ(mono[0], -1000);
    EXPECT_EQ(mono[639], -1639);
  }
  EXPECT_EQ(sent[3].type, orna::kMsgAudioEnd);
  EXPECT_EQ(sent[3].params, "data_type=audio,sample_rate=16000");
  EXPECT_TRUE(sent[3].bytes.empty());
  EXPECT_EQ(rig.engine_.agents_alive(), 0) << "the audio thread's end destroys the agent";
  EXPECT_EQ(rig.source_->stops(), 1);
  EXPECT_EQ(rig.out(), "CMD_KEY_STOP_ORNA\n");
}

TEST(OrnaConsole, StartTwiceStartsOnceAndStopWithoutStartIsSilent) {
  ConsoleRig rig;
  // A stop before any start prints nothing, unlike the stop of a running console.
  rig.console_->stop();
  EXPECT_EQ(rig.out(), "");
  rig.console_->init();
  rig.console_->start();
  rig.console_->start();
  rig.console_->stop();
  // The second start is ignored: the source was started once.
  EXPECT_EQ(rig.source_->starts(), 1);
  EXPECT_EQ(rig.out(), "CMD_KEY_STOP_ORNA\n");
  rig.console_->stop();
  EXPECT_EQ(rig.out(), "CMD_KEY_STOP_ORNA\n") << "a second stop is silent";
}

// Two "start_orna" in a row: the earlier agent is destroyed, and the audio
// thread goes on feeding the new one.
TEST(OrnaConsole, ASecondInitReleasesTheEarlierAgent) {
  ConsoleRig rig;
  rig.console_->init();
  rig.console_->start();
  rig.console_->init();
  EXPECT_EQ(rig.engine_.params().size(), 2u);
  EXPECT_EQ(rig.engine_.agents_alive(), 1);
  // 1280 values are 640 stereo frames, one block, so exactly one audio message reaches the new
  // agent.
  rig.source_->push(std::vector<int16_t>(1280, 5));
  EXPECT_TRUE(rig.engine_.wait_sent([](const auto& sent) { return count_type(sent, 2) == 1; }));
  rig.console_->stop();
  EXPECT_EQ(rig.engine_.agents_alive(), 0);
}

// Without an agent the audio thread has nobody to feed: it ends at its
// first block, and a later start runs it again.
TEST(OrnaConsole, TheAudioThreadEndsWhenThereIsNoAgent) {
  ConsoleRig rig;
  rig.console_->init();
  // release drops the agent, but start can still run the source and its thread.
  rig.console_->release();
  EXPECT_EQ(rig.engine_.agents_alive(), 0);
  rig.console_->start();
  rig.source_->push(std::vector<int16_t>(1280, 5));
  // Polls up to 500 × 10 ms = 5 s for the thread to find no agent and stop the source.
  for (int i = 0; i < 500 && rig.source_->stops() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rig.source_->stops(), 1);
  EXPECT_TRUE(rig.engine_.sent().empty());
}

// The destructor of a running console ends its thread and its agent.
TEST(OrnaConsole, DestroyingARunningConsoleEndsEverything) {
  auto rig = std::make_unique<ConsoleRig>();
  rig->console_->init();
  rig->console_->start();
  // The console is destroyed while its thread runs. The engine lives on in the rig, so
  // agents_alive can still be read.
  rig->console_.reset();
  EXPECT_EQ(rig->engine_.agents_alive(), 0);
}

}  // namespace
