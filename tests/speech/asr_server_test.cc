// zelpra_asr_server with a client we did not write: the `ws` package
// (Debian's node-ws) driven by tests/speech/node/asr_client.js, streaming
// sentences spoken by espeak-ng.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "tests/support/child_process.h"
#include "tests/support/node_script.h"
#include "tests/support/spoken_text.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// `texts` spoken one after another, each followed by a second of silence,
// after a second of it; written to `path` as raw PCM. The length in ms.
int write_speech(const std::string& path, const std::vector<std::string>& texts) {
  // Builds the spoken samples, with the silences that the function's comment describes, for all
  // `texts`.
  const std::vector<int16_t> pcm = spoken_talk(texts, 1000, 1000);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  // Dividing by 16 gives milliseconds at 16 samples per millisecond; for example, 48000 samples
  // give 3000 ms.
  return static_cast<int>(pcm.size() / 16);
}

class AsrServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
    if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
    if (!have_recognition_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    // The server is started with --port 0 and prints the port it got; --sessions 2 lets the
    // two-session test run both clients at once.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin_path("zelpra_asr_server"), "--port", "0", "--sessions", "2"},
        std::vector<std::string>{});
    ASSERT_TRUE(server_->wait_for_output("listening on", 30s)) << server_->err();
    const std::string out = server_->out();
    port_ = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
  }

  // Runs the node client with `options` (and the server's port) to its end.
  std::unique_ptr<NodeScript> run_client(Json::Value options) {
    // The server's port overwrites any "port" the caller put in the options.
    options["port"] = port_;
    auto client = std::make_unique<NodeScript>("asr_client.js", options);
    return client;
  }

  // Collects the "result" events' objects in the order the client logged them.
  static std::vector<Json::Value> results(const NodeScript& client) {
    std::vector<Json::Value> found;
    for (const Json::Value& e : client.events()) {
      if (e["event"] == "result") found.push_back(e["result"]);
    }
    return found;
  }

  // Joins every result's text, each followed by a space, in the same way the reference text is
  // built below.
  static std::string transcript(const NodeScript& client) {
    std::string text;
    for (const Json::Value& r : results(client)) text += r["text"].asString() + " ";
    return text;
  }

  TempFolder folder_;
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

}  // namespace

TEST_F(AsrServerTest, TranscribesEachUtteranceWithItsTimes) {
  const std::string pcm = folder_.path() + "/talk.raw";
  const int length_ms = write_speech(pcm, {std::begin(kTalkSentences), std::end(kTalkSentences)});
  Json::Value options;
  options["pcm"] = pcm;
  options["speed"] = 4;
  auto client = run_client(options);
  ASSERT_TRUE(client->wait_for("done", 120s)) << server_->err();

  // With a timeout of 0 this only reads an event already logged, which works once "done" has come.
  const auto session = client->wait_for("session", 0s);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)["id"].asString().rfind("zelpra-asr-", 0), 0u);
  const std::vector<Json::Value> found = results(*client);
  ASSERT_GE(found.size(), 3u);
  // The results must be in order and must not overlap: each start is at or after the previous end,
  // and each end lies within the audio's length.
  uint32_t last_end = 0;
  for (const Json::Value& r : found) {
    EXPECT_FALSE(r["text"].asString().empty());
    EXPECT_LT(r["start"].asUInt(), r["end"].asUInt());
    EXPECT_GE(r["start"].asUInt(), last_end);
    EXPECT_LE(r["end"].asUInt(), static_cast<uint32_t>(length_ms));
    last_end = r["end"].asUInt();
  }
  // The first sentence begins after a second of silence.
  EXPECT_NEAR(found[0]["start"].asDouble(), 1000, 400);

  const std::string reference =
      std::accumulate(std::begin(kTalkSentences), std::end(kTalkSentences), std::string(),
                      [](const std::string& all, const char* s) { return all + s + " "; });
  // The word error rate compares the joined transcript against all the sentences; it must stay
  // below 0.5.
  const double wer = word_error_rate(reference, transcript(*client));
  std::cout << "word error rate " << wer << " on " << words_of(reference).size() << " words: "
            << transcript(*client) << std::endl;
  // Puts the rate into the test's report as a property, so it can be followed from run to run.
  RecordProperty("word_error_rate", std::to_string(wer));
  EXPECT_LT(wer, 0.5);
}

TEST_F(AsrServerTest, AuthStringsAreFreshGoodOnceAndOnlyForTheAppId) {
  Json::Value reuse;
  // With "reuse" the client opens a second session with the same auth string; the 401 refusal
  // shows that each string is good only once.
  reuse["reuse"] = true;
  auto first = run_client(reuse);
  ASSERT_TRUE(first->wait_for("done", 30s));
  const auto session = first->wait_for("session", 0s);
  const auto refused = first->wait_for("refused", 0s);
  ASSERT_TRUE(session && refused) << "the second session with the same auth string";
  EXPECT_EQ((*refused)["status"].asInt(), 401);

  auto second = run_client(Json::objectValue);
  ASSERT_TRUE(second->wait_for("done", 30s));
  const std::string a = (*first->wait_for("auth", 0s))["body"]["data"].asString();
  const std::string b = (*second->wait_for("auth", 0s))["body"]["data"].asString();
  // Each auth string is 32 characters long, and two fetches give different strings.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);

  Json::Value made_up;
  // A string of the right length that the server never issued is refused.
  made_up["authString"] = "0123456789abcdef0123456789abcdef";
  auto guesser = run_client(made_up);
  ASSERT_TRUE(guesser->wait_for("done", 30s));
  EXPECT_TRUE(guesser->wait_for("refused", 0s).has_value());

  Json::Value fetch_only;
  // For an appId other than the expected one, the auth reply carries code 403 in its body and no
  // "data".
  fetch_only["appId"] = "other";
  auto asker = run_client(fetch_only);
  const auto auth = asker->wait_for("auth", 30s);
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["body"]["code"].asInt(), 403);
  EXPECT_FALSE((*auth)["body"].isMember("data"));
}

TEST_F(AsrServerTest, TwoSessionsAtOnceEachHearTheirOwnTalk) {
  const std::string fox = folder_.path() + "/fox.raw";
  const std::string thanks = folder_.path() + "/thanks.raw";
  // Each file holds a single different sentence, and each transcript is scored against its own
  // sentence, so audio heard by the wrong session would fail the check.
  write_speech(fox, {kTalkSentences[2]});
  write_speech(thanks, {kTalkSentences[3]});
  Json::Value a;
  a["pcm"] = fox;
  Json::Value b;
  b["pcm"] = thanks;
  auto first = run_client(a);
  auto second = run_client(b);
  ASSERT_TRUE(first->wait_for("done", 60s));
  ASSERT_TRUE(second->wait_for("done", 60s));
  EXPECT_LT(word_error_rate(kTalkSentences[2], transcript(*first)), 0.5) << transcript(*first);
  EXPECT_LT(word_error_rate(kTalkSentences[3], transcript(*second)), 0.5) << transcript(*second);
}
