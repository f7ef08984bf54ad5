// The transcription client against a WebSocket server we did not write:
// the `ws` package (Debian's node-ws), with an auth stub beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/pen_conditioning.h"
#include "tests/audio/eventually.h"
#include "tests/service/log_capture.h"
#include "tests/speech/client_rig.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

bool is_event(const Json::Value& e, const char* name) { return e["event"].asString() == name; }

// The events called `name` that the stub has reported, from the `from`th on.
std::vector<Json::Value> stub_events(const NodeScript& stub, const char* name, size_t from = 0) {
  std::vector<Json::Value> found;
  const std::vector<Json::Value> all = stub.events();
  for (size_t i = from; i < all.size(); ++i) {
    if (is_event(all[i], name)) found.push_back(all[i]);
  }
  return found;
}

bool wait_for_binary_frames(const NodeScript& stub, size_t count, size_t from = 0) {
  return stub
      .wait_for([&](const Json::Value&) { return stub_events(stub, "binary", from).size() >= count; })
      .has_value();
}

void send_text(NodeScript& stub, const std::string& text, bool fin = true) {
  Json::Value command;
  command["send"] = text;
  command["fin"] = fin;
  stub.command(command);
}

Json::Value stub_options(const char* key, const Json::Value& value) {
  Json::Value options;
  options[key] = value;
  return options;
}

class TranscriptionClientTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
  }
};

}  // namespace

TEST_F(TranscriptionClientTest, StreamsThePensFirstChannelAndPassesOnFinalTextFrames) {
  LogCapture log;
  ClientRig rig;
  PacedAudio audio(*rig.source);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(rig.client->connect("u 1&x=2\r\nX-Evil: y"), 0);

  // The user id and the auth string are escaped in the request paths.
  const auto auth = rig.stub.wait_for("auth");
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["url"].asString(),
            "/dravnik-web/user/getAuthString.action?appId=q5n8r1&userId=u%201%26x%3D2%0D%0AX-Evil%3A%20y");
  const auto open = rig.stub.wait_for("open");
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)["url"].asString(),
            "/ast?lang=cn&codec=pcm_s16le&bitrate=16000&domain=ist_ed&authString=a%20b%26c%3Dd%2F%2B%25");
  EXPECT_EQ((*open)["headers"]["upgrade"].asString(), "websocket");
  EXPECT_EQ((*open)["headers"]["connection"].asString(), "Upgrade");
  EXPECT_EQ((*open)["headers"]["origin"].asString(), "http://127.0.0.1");
  EXPECT_TRUE(eventually([&] { return log.index_of("websocket sessionId:sid-0001") >= 0; }));

  // 1280-byte frames of the conditioned left channel, in order, none lost
  // or repeated, and never ahead of the pen.
  ASSERT_TRUE(wait_for_binary_frames(rig.stub, 12));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::vector<Json::Value> frames = stub_events(rig.stub, "binary");
  EXPECT_LE(frames.size(), static_cast<size_t>(elapsed / 40ms) + 2);
  const int first_chunk = frames[0]["head"][8].asInt() / 8;
  for (size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(frames[f]["size"].asInt(), 1280) << "frame " << f;
    const Json::Value& head = frames[f]["head"];
    for (size_t i = 0; i < PacedAudio::kRawTable.size(); ++i) {
      ASSERT_EQ(head[static_cast<int>(i)].asInt(), condition_pen_sample(PacedAudio::kRawTable[i]))
          << "frame " << f << " sample " << i;
    }
    ASSERT_EQ(head[8].asInt(), 8 * (first_chunk + static_cast<int>(f))) << "frame " << f;
  }

  // A message in two fragments is logged, not passed on; a final text is,
  // whole and as it came.
  send_text(rig.stub, "first half", false);
  send_text(rig.stub, " second half");
  send_text(rig.stub, R"({"text":"hello there","start":0})");
  const auto result = rig.events.wait_for(0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, R"({"text":"hello there","start":0})");
  EXPECT_EQ(rig.events.count(0), 1u);
  EXPECT_GE(log.index_of("FRAME_OP_TEXT"), 0);
  EXPECT_GE(log.index_of("FRAME_FLAG_FIN"), 0);

  // Connected already: nothing more is asked of either server.
  EXPECT_EQ(rig.client->connect("someone else"), 1);
  EXPECT_EQ(rig.stub.count("auth"), 1u);

  // close ends the session with {"end": true}; afterwards there is none.
  rig.client->close();
  const auto end = rig.stub.wait_for("text");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["data"].asString(), "{\"end\": true}");
  EXPECT_TRUE(rig.stub.wait_for("close").has_value());
  EXPECT_FALSE(rig.client->connected());
  EXPECT_EQ(rig.source->stops(), 1);
  rig.client->close();  // nothing to end: safe
  EXPECT_EQ(rig.events.count(1), 0u) << "an end that close asked for is no failure";
}

TEST_F(TranscriptionClientTest, TheAuthReplyIsShownWithoutTheAuthString) {
  ClientRig rig(stub_options("authData", "s3cr3t-auth"));
  testing::internal::CaptureStdout();
  const std::string auth_string = rig.client->fetch_auth_string("me");
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(auth_string, "s3cr3t-auth");
  EXPECT_EQ(shown, "{\"code\":200,\"data\":\"(hidden)\",\"msg\":\"stub\"}\n");
}

TEST_F(TranscriptionClientTest, AnAuthReplyWithAnotherCodeRaisesKind3) {
  ClientRig rig(stub_options("authCode", 401));
  EXPECT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.events.wait_for(3).has_value());
  EXPECT_FALSE(rig.client->connected());
  EXPECT_EQ(rig.stub.count("open"), 0u);
  EXPECT_EQ(rig.events.all().size(), 1u);
}

TEST_F(TranscriptionClientTest, ADeadAuthHostRaisesKind2) {
  const int dead_port = free_tcp_port();
  ClientRig rig(Json::objectValue, ClientRig::quick_timings(),
                [dead_port](TranscriptionSettings& s) { s.auth.port = static_cast<uint16_t>(dead_port); });
  LogCapture log;
  EXPECT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.events.wait_for(2).has_value());
  EXPECT_FALSE(rig.client->connected());
  bool logged = false;
  for (const std::string& line : log.lines()) logged |= line.rfind("get authString exception:", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(TranscriptionClientTest, AReceiveTimeOutKeepsTheSession) {
  TranscriptionTimings timings = ClientRig::quick_timings();
  timings.session.receive_timeout = 150ms;
  ClientRig rig(Json::objectValue, timings);
  LogCapture log;
  PacedAudio audio(*rig.source);
  ASSERT_EQ(rig.client->connect("me"), 0);
  // Several time-outs pass with nothing from the server.
  ASSERT_TRUE(rig.stub.wait_for("open").has_value());
  std::this_thread::sleep_for(600ms);
  EXPECT_GE(log.index_of("websocket receive exception:0 msg: Timeout"), 0);
  EXPECT_TRUE(rig.client->connected());

  send_text(rig.stub, "still here");
  const auto result = rig.events.wait_for(0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "still here");
  EXPECT_EQ(rig.events.count(1), 0u);
  EXPECT_EQ(rig.stub.count("close"), 0u);
}

// The server dropping the connection used to leave the receiver spinning
// on empty reads; it is a failure the controller reconnects after. The
// reconnection waits for the old session's threads: the old sender's
// closing stop of the source would otherwise silence the new one.
TEST_F(TranscriptionClientTest, ADroppedConnectionRaisesKind1AndAReconnectStreamsAgain) {
  ClientRig rig;
  PacedAudio audio(*rig.source);
  ASSERT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(wait_for_binary_frames(rig.stub, 2));

  rig.stub.command(stub_options("drop", true));
  ASSERT_TRUE(rig.events.wait_for(1).has_value());
  EXPECT_FALSE(rig.client->connected());

  const size_t before = rig.stub.events().size();
  ASSERT_EQ(rig.client->connect("me"), 0);
  // The old session stopped the source before the new one started it.
  ASSERT_TRUE(eventually([&] { return rig.source->starts() == 2; }));
  EXPECT_EQ(rig.source->stops(), 1);
  EXPECT_TRUE(rig.source->is_active());
  ASSERT_TRUE(rig.stub.wait_for("open", 10s, before).has_value());
  EXPECT_TRUE(wait_for_binary_frames(rig.stub, 5, before));
  EXPECT_EQ(rig.events.count(1), 1u);
}

// A close while connect still waits for the server used to be overtaken:
// the session opened afterwards and streamed on after "stop_recorder". It
// now returns at once, and the opening's connection is cut.
TEST_F(TranscriptionClientTest, ACloseDuringConnectDropsTheSessionBeingOpened) {
  ClientRig rig(stub_options("sessionIdDelayMs", 5000));
  EXPECT_EQ(rig.client->connect("me"), 0);
  ASSERT_TRUE(rig.stub.wait_for("open").has_value());
  const auto asked = std::chrono::steady_clock::now();
  rig.client->close();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the session id comes after 5 s";
  EXPECT_FALSE(rig.client->connected());
  EXPECT_TRUE(rig.stub.wait_for("close", 2s).has_value()) << "the opening was cut";
  EXPECT_EQ(rig.source->starts(), 0);
  EXPECT_TRUE(rig.events.all().empty()) << "an abandoned opening is no failure";
}

namespace {

// A self-signed certificate for `name` (and its key) in `folder`: PEM files
// NAME.pem and NAME.key. False when openssl fails.
bool make_certificate(const std::string& folder, const std::string& name,
                      const std::string& alt_names) {
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " +
                              folder + "/" + name + ".key -out " + folder + "/" + name +
                              ".pem -subj /CN=" + name + " -addext subjectAltName=" + alt_names +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

Json::Value tls_stub(const std::string& folder, const std::string& name) {
  Json::Value options;
  options["tls"]["key"] = folder + "/" + name + ".key";
  options["tls"]["cert"] = folder + "/" + name + ".pem";
  return options;
}

void use_tls(TranscriptionSettings& settings) {
  settings.auth.secure = true;
  settings.server.secure = true;
}

}  // namespace

// https and wss: a server whose certificate chains to a trusted authority
// and names the host is talked to; one that names another host is not.
TEST_F(TranscriptionClientTest, TlsChecksTheServersCertificateAndName) {
  TempFolder folder;
  ASSERT_TRUE(make_certificate(folder.path(), "127.0.0.1", "IP:127.0.0.1"));
  ASSERT_TRUE(make_certificate(folder.path(), "other.invalid", "DNS:other.invalid"));
  // Both are trusted: this process's TLS context is made on first use, from
  // OpenSSL's default places.
  const std::string authorities = folder.path() + "/authorities.pem";
  std::ofstream(authorities) << read_file(folder.path() + "/127.0.0.1.pem")
                             << read_file(folder.path() + "/other.invalid.pem");
  setenv("SSL_CERT_FILE", authorities.c_str(), 1);

  {
    ClientRig rig(tls_stub(folder.path(), "127.0.0.1"), ClientRig::quick_timings(), use_tls);
    PacedAudio audio(*rig.source);
    ASSERT_EQ(rig.client->connect("me"), 0);
    ASSERT_TRUE(wait_for_binary_frames(rig.stub, 3));
    send_text(rig.stub, "over tls");
    const auto result = rig.events.wait_for(0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "over tls");
    rig.client->close();
    const auto end = rig.stub.wait_for("text");
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["data"].asString(), "{\"end\": true}");
  }
  {
    ClientRig rig(tls_stub(folder.path(), "other.invalid"), ClientRig::quick_timings(), use_tls);
    EXPECT_EQ(rig.client->connect("me"), 0);
    EXPECT_TRUE(rig.events.wait_for(2).has_value()) << "the auth request was refused";
    EXPECT_EQ(rig.stub.count("auth"), 0u);
  }
}
