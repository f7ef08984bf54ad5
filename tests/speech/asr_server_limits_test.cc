// zelpra_asr_server against clients that try to take it from everyone
// else: frames its parser chokes on, headers sent a byte at a time,
// sessions kept open with pings. The server runs in this process, with
// short limits.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <thread>

#include "tests/support/node_script.h"
#include "tests/support/spoken_text.h"
#include "tools/asr_server/asr_server.h"
#include "tools/asr_server/stream_frames.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class AsrServerLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
    if (!have_recognition_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  }

  void start(AsrServerOptions options) {
    options.port = 0;
    server_ = std::make_unique<AsrServer>(options);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
  }

  std::unique_ptr<NodeScript> run_client(Json::Value options) {
    options["port"] = server_->port();
    return std::make_unique<NodeScript>("asr_client.js", options);
  }

  // The status of an auth request, 0 when none came within `timeout`.
  int ask_auth(std::chrono::milliseconds timeout) {
    try {
      Poco::Net::HTTPClientSession session("127.0.0.1", server_->port());
      session.setTimeout(Poco::Timespan(timeout.count() * 1000));
      Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                     "/dravnik-web/user/getAuthString.action?appId=q5n8r1&userId=u");
      session.sendRequest(request);
      Poco::Net::HTTPResponse response;
      session.receiveResponse(response);
      return response.getStatus();
    } catch (const Poco::Exception&) {
      return 0;
    }
  }

  std::unique_ptr<AsrServer> server_;
};

}  // namespace

// A text frame of 1,001 nested "[" made the JSON parser throw past the
// session, which leaked its slot: after max_sessions of them every later
// session was refused with 503.
TEST_F(AsrServerLimitsTest, FramesThatBreakTheParserLeakNoSlot) {
  AsrServerOptions options;
  options.max_sessions = 2;
  start(options);
  for (int i = 0; i < 4; ++i) {
    Json::Value attack;
    attack["texts"].append(std::string(1001, '['));
    attack["texts"].append("{\"end\":" + std::string(1001, '[') + "}");
    auto client = run_client(attack);
    ASSERT_TRUE(client->wait_for("done", 30s));
    EXPECT_TRUE(client->wait_for("session", 0s).has_value()) << "attack " << i;
  }
  auto honest = run_client(Json::objectValue);
  ASSERT_TRUE(honest->wait_for("done", 30s));
  EXPECT_TRUE(honest->wait_for("session", 0s).has_value()) << "a slot is free";
  EXPECT_FALSE(honest->wait_for("refused", 0s).has_value());
}

// 30 connections sending their headers a byte at a time used to hold every
// thread (each read within its time-out), so auth requests failed for as
// long as they went on.
TEST_F(AsrServerLimitsTest, HeadersSentAByteAtATimeDoNotStarveAuthRequests) {
  AsrServerOptions options;
  options.request_timeout = 500ms;
  options.request_threads = 8;
  start(options);
  std::atomic<bool> attacking{true};
  std::vector<Poco::Net::StreamSocket> slow(30);
  for (auto& socket : slow) socket.connect(Poco::Net::SocketAddress("127.0.0.1", server_->port()));
  std::thread trickle([&] {
    const std::string request = "GET /dravnik-web/user/getAuthString.action HTTP/1.1\r\n";
    for (size_t at = 0; attacking; at = (at + 1) % request.size()) {
      for (auto& socket : slow) {
        try {
          socket.sendBytes(&request[at], 1);
        } catch (const Poco::Exception&) {
          // Cut by the server: that one is done.
        }
      }
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  const auto asked = Clock::now();
  const int status = ask_auth(10s);
  const auto waited = Clock::now() - asked;
  attacking = false;
  trickle.join();
  EXPECT_EQ(status, 200);
  EXPECT_LT(waited, 8s) << "30 connections cut at 500 ms, 8 at a time, take about 2 s";
}

// Pings used to keep a session (and its slot) for ever: no audio for the
// idle time ends it, whatever else comes.
TEST_F(AsrServerLimitsTest, ASessionWithoutAudioEndsAfterTheIdleTimePingsOrNot) {
  AsrServerOptions options;
  options.limits.idle_timeout = 800ms;
  start(options);
  Json::Value pinger;
  pinger["pingEveryMs"] = 100;
  auto client = run_client(pinger);
  const auto closed = client->wait_for("closed", 10s);
  ASSERT_TRUE(closed) << "the session went on";
  EXPECT_GE((*closed)["afterMs"].asInt(), 700);
  EXPECT_LT((*closed)["afterMs"].asInt(), 5000);
  EXPECT_EQ(ask_auth(5s), 200);
}

// Frames of no or one byte once handed memcpy a null pointer (UBSan).
TEST(AsrStreamFrames, AudioOfAnyLengthIsFedWholeSamplesInOrder) {
  std::vector<int16_t> fed;
  StreamFrames frames([&](const int16_t* samples, size_t count) {
    fed.insert(fed.end(), samples, samples + count);
  });
  const char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  struct Frame {
    const char* payload;
    int length;
    int flags;
    StreamFrames::Step step;
  };
  const Frame script[] = {
      {nullptr, 0, 0x82, StreamFrames::Step::kAudio},
      {bytes, 1, 0x82, StreamFrames::Step::kAudio},
      {nullptr, 0, 0x80, StreamFrames::Step::kAudio},
      {bytes + 1, 3, 0x82, StreamFrames::Step::kAudio},
      {"ping", 4, 0x89, StreamFrames::Step::kPong},
      {"[[[[[[[[[[", 10, 0x81, StreamFrames::Step::kGoOn},
      {"{\"end\": false}", 14, 0x81, StreamFrames::Step::kGoOn},
      {"{\"end\": true}", 13, 0x81, StreamFrames::Step::kEndInOrder},
      {nullptr, 0, 0, StreamFrames::Step::kEndNow},
  };
  for (const Frame& frame : script) {
    EXPECT_EQ(frames.take(frame.payload, frame.length, frame.flags), frame.step)
        << "flags " << frame.flags << " length " << frame.length;
  }
  EXPECT_EQ(fed, (std::vector<int16_t>{0x0201, 0x0403}));
}
