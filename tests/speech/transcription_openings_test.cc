// How the transcription client gets (or fails to get) a session from
// servers that are slow, broken or hostile: the caller never waits on
// them, every opening is bounded in total time, and every failure is told.
#include <gtest/gtest.h>

#include "tests/audio/eventually.h"
#include "tests/service/log_capture.h"
#include "tests/speech/client_rig.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class TranscriptionOpeningTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
  }
};

// Each byte of the auth reply comes well within a read's time-out (3 s).
Json::Value trickling_auth() {
  Json::Value options;
  options["authTrickleMs"] = 200;
  return options;
}

size_t lines_starting(const LogCapture& log, const std::string& start) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.rfind(start, 0) == 0;
  return n;
}

}  // namespace

// Each read used to have its own time-out and nothing bounded the whole:
// a server trickling its reply held connect (and the recording lock above
// it) for minutes.
TEST_F(TranscriptionOpeningTest, ATricklingAuthReplyFailsAtItsDeadline) {
  TranscriptionTimings timings = ClientRig::quick_timings();
  timings.auth_timeout = 800ms;
  ClientRig rig(trickling_auth(), timings);
  const auto asked = Clock::now();
  EXPECT_EQ(rig.client->connect("me"), 0);
  // The reply would take some 14 s: connect waits for none of it.
  EXPECT_LT(Clock::now() - asked, 1s) << "connect never waits for the servers";
  const auto failed = rig.events.wait_for(2, 3s);
  ASSERT_TRUE(failed) << "no failure within three times the deadline";
  EXPECT_LT(Clock::now() - asked, 2500ms);
  EXPECT_TRUE(rig.stub.wait_for("auth-closed", 2s).has_value());
  EXPECT_FALSE(rig.client->connected());
}

TEST_F(TranscriptionOpeningTest, CloseAbandonsAnOpeningAtOnceAndTellsNothing) {
  ClientRig rig(trickling_auth());
  EXPECT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.stub.wait_for("auth").has_value());
  const auto asked = Clock::now();
  rig.client->close();
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_TRUE(rig.stub.wait_for("auth-closed", 1s).has_value()) << "the exchange was cut";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(rig.events.all().empty());

  // The client is free for the next recording at once.
  const size_t before = rig.stub.events().size();
  EXPECT_EQ(rig.client->connect("me"), 0);
  EXPECT_TRUE(rig.stub.wait_for("auth", 2s, before).has_value());
}

// Openings that used to fail in silence (or raise nothing the controller
// acts on) are told as kind 2, on which it sends "rtasr_timeout" and tries
// again every second.
TEST_F(TranscriptionOpeningTest, EveryFailedOpeningRaisesKind2) {
  struct Case {
    const char* name;
    const char* key;
    Json::Value value;
  };
  const Case cases[] = {
      {"the WebSocket handshake is refused", "rejectUpgrade", true},
      {"a session id larger than its buffer", "sessionId", std::string(5000, 'x')},
      {"an auth reply that redirects", "authStatus", 302},
      {"an auth reply that is an error page", "authStatus", 500},
      {"an auth reply that is not JSON", "authBody", "<html>try later</html>"},
      {"an auth reply nested 1,100 deep", "authBody", std::string(1100, '[')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value options;
    options[c.key] = c.value;
    ClientRig rig(options);
    EXPECT_EQ(rig.client->connect("me"), 0);
    EXPECT_TRUE(rig.events.wait_for(2, 5s).has_value());
    EXPECT_FALSE(rig.client->connected());
    EXPECT_EQ(rig.source->starts(), 0);
  }

  const int dead_port = free_tcp_port();
  ClientRig rig(Json::objectValue, ClientRig::quick_timings(),
                [dead_port](TranscriptionSettings& s) { s.server.port = static_cast<uint16_t>(dead_port); });
  EXPECT_EQ(rig.client->connect("me"), 0);
  EXPECT_TRUE(rig.events.wait_for(2, 5s).has_value()) << "a transcription server that is down";
}

// Each text frame without FIN used to write a log line: a server could
// rotate the whole log away.
TEST_F(TranscriptionOpeningTest, AFloodOfFragmentsCostsTheLogAFewLines) {
  LogCapture log;
  ClientRig rig;
  ASSERT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.stub.wait_for("open").has_value());
  ASSERT_TRUE(eventually([&] { return rig.client->connected(); }));
  Json::Value flood;
  flood["fragmented"] = 2000;
  rig.stub.command(flood);
  Json::Value last;
  last["send"] = "after the flood";
  rig.stub.command(last);
  ASSERT_TRUE(rig.events.wait_for(0, 20s).has_value()) << "the session goes on";
  const size_t written = lines_starting(log, "FRAME_OP_TEXT") + lines_starting(log, "FRAME_FLAG_FIN");
  EXPECT_LE(written, 10u);
  EXPECT_GE(written, 1u);
  rig.client.reset();
  bool counted = false;
  for (const std::string& line : log.lines()) {
    counted |= line.find("similar lines were not logged") != std::string::npos;
  }
  EXPECT_TRUE(counted) << "what was left out is counted";
}

// A result is passed on as the server's text, with what is not UTF-8 as
// U+FFFD: the client's JSON can always carry it.
TEST_F(TranscriptionOpeningTest, InvalidUtf8InAResultBecomesReplacementCharacters) {
  ClientRig rig;
  ASSERT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.stub.wait_for("open").has_value());
  ASSERT_TRUE(eventually([&] { return rig.client->connected(); }));
  Json::Value send;
  // "café " + a stray 0xff + " " + a cut sequence (e2 82) + " ok"
  send["sendHex"] = "636166c3a920ff20e28220206f6b";
  rig.stub.command(send);
  const auto result = rig.events.wait_for(0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "caf\xc3\xa9 \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd  ok");
}

// Inside a session each read had its own time-out, nothing bounded a frame:
// a server trickling one held the socket (and the audio) for as long as
// it liked.
TEST_F(TranscriptionOpeningTest, AFrameTrickledByteByByteFailsTheSessionAtItsDeadline) {
  TranscriptionTimings timings = ClientRig::quick_timings();
  timings.session.frame_timeout = 500ms;
  ClientRig rig(Json::objectValue, timings);
  ASSERT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.stub.wait_for("open").has_value());
  ASSERT_TRUE(eventually([&] { return rig.client->connected(); }));
  Json::Value trickle;
  trickle["trickleFrame"] = 300;  // the whole frame would take 6.6 s
  rig.stub.command(trickle);
  EXPECT_TRUE(rig.events.wait_for(1, 4s).has_value()) << "the session failed in time";
  EXPECT_EQ(rig.events.count(0), 0u);
  EXPECT_FALSE(rig.client->connected());
}
