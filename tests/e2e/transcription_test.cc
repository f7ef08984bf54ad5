// A recording with "autoTran" 1: the service streams the simulated pen's
// audio to a transcription server and passes the results on.
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <json/reader.h>

#include <csignal>
#include <set>
#include <thread>

#include "tests/e2e/recording_support.h"
#include "tests/support/child_process.h"
#include "tests/support/node_script.h"
#include "tests/support/spoken_text.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

// Builds the start_recorder payload from record_request, with "autoTran" set to 1 and a userId
// that contains a space. The first test checks that this space reaches the auth URL as %20.
Json::Value transcribed_recording(const std::string& data_path) {
  Json::Value data = record_request(data_path);
  data["record_settings"]["autoTran"] = 1;
  data["userId"] = "speaker 1";
  return data;
}

// The service's settings file in INI form: a [transcription] section with both hosts on loopback,
// the given ports and English. The third test passes one port for both, so auth and streaming go
// to the same stub.
std::string settings_for(int auth_port, int server_port) {
  return "[transcription]\nauth_host = 127.0.0.1\nauth_port = " + std::to_string(auth_port) +
         "\nserver_host = 127.0.0.1\nserver_port = " + std::to_string(server_port) + "\nlang = en\n";
}

// Binding to port 0 lets the OS choose a free port. The socket is closed on return, so the port is
// unserved until a stub is started on it.
int free_tcp_port() {
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  return socket.address().port();
}

// Waits for the stub's "listening" event for the named server and returns the port it reports, or
// 0 when no such event came.
int stub_port(const NodeScript& stub, const char* which) {
  const auto event = stub.wait_for([&](const Json::Value& e) {
    return e["event"] == "listening" && e["which"] == which;
  });
  return event ? (*event)["port"].asInt() : 0;
}

// Counts only events at index `from` or later, so a test can count what happened after a mark
// taken from events().size(). Each comparison adds 0 or 1.
size_t count_events(const NodeScript& stub, const char* name, size_t from) {
  const std::vector<Json::Value> all = stub.events();
  size_t n = 0;
  for (size_t i = from; i < all.size(); ++i) n += all[i]["event"] == name;
  return n;
}

// The rig's options: pensim's arguments and the service's settings file.
PenRig::Options with_settings(std::vector<std::string> pensim_args, std::string settings) {
  PenRig::Options options;
  options.pensim_args = std::move(pensim_args);
  options.settings = std::move(settings);
  return options;
}

}  // namespace

// Against the ws package: the auth host is down when the recording starts
// (the client hears "rtasr_timeout" until it comes back), the session then
// streams and its results reach the client, and a dropped connection is
// made again while the recording runs.
TEST(Transcription, ReconnectsWhileRecordingAndPassesResultsOn) {
  if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
  NodeScript server("ws_stub_server.js", Json::objectValue);
  // Nothing listens on this port until the auth stub is started below, so the service's first
  // attempts fail and the client hears rtasr_timeout.
  const int auth_port = free_tcp_port();
  PenRig rig(with_settings({"--serial", "SIM-0001"},
                           settings_for(auth_port, stub_port(server, "main"))));
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));
  Folder folder(rig);
  rig.request("start_recorder", transcribed_recording(folder.encoded));
  ASSERT_TRUE(rig.expect("start_recorder"));
  ASSERT_TRUE(rig.expect("rtasr_timeout", 15s)) << "the auth host is down";
  // A second timeout shows that the service keeps retrying while the auth host stays down.
  ASSERT_TRUE(rig.expect("rtasr_timeout", 15s)) << "and stays down a while";

  Json::Value auth_options;
  auth_options["authPort"] = auth_port;
  // A second stub run with authPort makes the auth host answer on the reserved port. The main
  // server's next "open" then shows that the service reconnected by itself.
  NodeScript auth("ws_stub_server.js", auth_options);
  const auto open = server.wait_for("open", 20s);
  ASSERT_TRUE(open) << "reconnected once the auth host was back";
  // A timeout of 0 looks only at events already received, so the auth request must have come
  // before the main connection opened.
  const auto asked = auth.wait_for("auth", 0s);
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["url"].asString(),
            "/dravnik-web/user/getAuthString.action?appId=q5n8r1&userId=speaker%201");
  ASSERT_TRUE(server.wait_for("binary", 10s)) << "the pen's audio streams";

  Json::Value send;
  // Has the stub send this text frame to the service. The client must get it back unchanged as the
  // rtasr_result "result", with a positive time.
  send["send"] = R"({"text":"hello world"})";
  server.command(send);
  const auto result = rig.expect("rtasr_result");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["data"]["result"].asString(), R"({"text":"hello world"})");
  EXPECT_GT((*result)["data"]["time"].asInt64(), 0);

  // Marks the event count so the waits below see only events after the drop, not the first "open"
  // and "binary".
  const size_t before = server.events().size();
  Json::Value drop;
  drop["drop"] = true;
  server.command(drop);
  ASSERT_TRUE(server.wait_for("open", 15s, before)) << "made again after the drop";
  ASSERT_TRUE(server.wait_for("binary", 10s, before));

  rig.request("stop_recorder");
  EXPECT_GT(number(rig.expect("stop_recorder"), "recordLength"), 0);
  // Stopping must make the service send the end marker as a text frame and then close the socket.
  const auto end = server.wait_for("text", 10s, before);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["data"].asString(), "{\"end\": true}");
  EXPECT_TRUE(server.wait_for("close", 10s, before));
  // After the end nothing reconnects.
  std::this_thread::sleep_for(1500ms);
  // After the 1.5 s pause, exactly one "open" since the mark means the dropped connection was made
  // again once and nothing reconnected after the close.
  EXPECT_EQ(count_events(server, "open", before), 1u);
}

// With our own server: the simulated pen speaks two sentences (espeak-ng)
// over and over; the results cover most of their words.
TEST(Transcription, OurServerTranscribesThePensSpeech) {
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
  if (!have_recognition_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  const char* const sentences[] = {"thank you all for coming to the meeting today",
                                   "our sales grew by ten percent in the first quarter of this year"};
  ChildProcess server({bin_path("zelpra_asr_server"), "--port", "0"}, {});
  ASSERT_TRUE(server.wait_for_output("listening on", 30s)) << server.err();
  const std::string out = server.out();
  const int port = std::stoi(out.substr(out.find("127.0.0.1:") + 10));

  TempFolder sounds;
  const std::string wav = sounds.path() + "/talk.wav";
  std::vector<int16_t> talk;
  for (const char* sentence : sentences) {
    const std::vector<int16_t> words = spoken(sentence);
    const std::vector<int16_t> pause = silence(1200);
    talk.insert(talk.end(), words.begin(), words.end());
    // Each sentence is followed by 1200 of silence so that the recogniser ends one result per
    // sentence.
    talk.insert(talk.end(), pause.begin(), pause.end());
  }
  // Written as mono audio at 16000 samples per second; the pen simulator plays this file through
  // --audio.
  write_wav(wav, 1, 16000, talk);

  // Auth and streaming both go to the ASR server's own port.
  PenRig rig(with_settings({"--serial", "SIM-0001", "--audio", wav}, settings_for(port, port)));
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));
  Folder folder(rig);
  rig.request("start_recorder", transcribed_recording(folder.encoded));
  ASSERT_TRUE(rig.expect("start_recorder"));

  // Two rounds of the talk.
  std::string transcript;
  int results = 0;
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  // Stops at four results (two sentences over two rounds) or after 40 s. An expect that times out
  // after 5 s just loops back to the deadline check.
  while (results < 4 && std::chrono::steady_clock::now() < deadline) {
    const auto result = rig.expect("rtasr_result", 5s);
    if (!result) continue;
    Json::Value text;
    // Each result is itself a JSON string. Only its "text" is kept, with a space appended so that
    // words from consecutive results do not run together.
    Json::Reader().parse((*result)["data"]["result"].asString(), text);
    transcript += text["text"].asString() + " ";
    ++results;
  }
  rig.request("stop_recorder");
  EXPECT_TRUE(rig.expect("stop_recorder"));

  // A word of the sentences counts as covered if it appears anywhere in the transcript, and
  // repeated words count once per occurrence. For the 22 space-separated words, covered * 10 >=
  // 154 needs at least 16 of them.
  std::set<std::string> heard;
  for (const std::string& w : words_of(transcript)) heard.insert(w);
  size_t covered = 0;
  size_t total = 0;
  for (const char* sentence : sentences) {
    for (const std::string& w : words_of(sentence)) {
      covered += heard.count(w);
      ++total;
    }
  }
  std::cout << results << " results, " << covered << " of " << total
            << " words heard: " << transcript << std::endl;
  EXPECT_GE(results, 2);
  EXPECT_GE(covered * 10, total * 7) << transcript;
}

// A transcription service trickling its reply (a byte every 5 s) used to
// hold the recording lock: "stop_recorder" went unanswered for minutes
// and the stop signal for 90 s. The service's waits on it are now its
// transcription client's alone.
TEST(Transcription, ATricklingServerHoldsNeitherTheStopNorTheEnd) {
  if (!NodeScript::available()) GTEST_SKIP() << "Node.js is not installed";
  Json::Value trickle;
  // The stub sends its auth reply one byte every 5000 ms, so the auth exchange stays unfinished
  // for the whole test.
  trickle["authTrickleMs"] = 5000;
  NodeScript server("ws_stub_server.js", trickle);
  const int port = stub_port(server, "main");
  PenRig rig(with_settings({"--serial", "SIM-0001"}, settings_for(port, port)));
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));

  Folder first(rig, "first talk");
  rig.request("start_recorder", transcribed_recording(first.encoded));
  ASSERT_TRUE(rig.expect("start_recorder", 1s));
  ASSERT_TRUE(server.wait_for("auth", 5s)) << "the auth request is under way";
  // Waiting 1.5 s after the auth request arrives makes sure the service is inside that slow
  // exchange when the stop request comes.
  std::this_thread::sleep_for(1500ms);
  const auto asked = std::chrono::steady_clock::now();
  rig.request("stop_recorder");
  EXPECT_GT(number(rig.expect("stop_recorder", 1s), "recordLength"), 1000);
  // Both the reply and the elapsed time must stay under 1 s, even though the auth reply is still
  // trickling in.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);

  Folder second(rig, "second talk");
  // Marks the event count so that the wait below sees the second recording's auth request, not the
  // first one.
  const size_t before = server.events().size();
  rig.request("start_recorder", transcribed_recording(second.encoded));
  ASSERT_TRUE(rig.expect("start_recorder", 1s));
  ASSERT_TRUE(server.wait_for("auth", 5s, before));
  std::this_thread::sleep_for(1500ms);
  const auto signalled = std::chrono::steady_clock::now();
  // SIGTERM is used here in place of stop_recorder. The service must still report stop_recorder
  // within 2 s and then exit with status 0.
  rig.service().send_signal(SIGTERM);
  EXPECT_GT(number(rig.expect("stop_recorder", 2s), "recordLength"), 1000);
  EXPECT_EQ(rig.service().wait(2s), 0) << "the service ended within 2 s";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2500ms);
  const std::string bytes = read_file(second.mp3());
  ASSERT_GT(bytes.size(), 1000u);
  // A second recording of more than 1000 bytes whose information tag reads "Xing" is taken as a
  // finished file.
  EXPECT_EQ(information_tag(bytes), "Xing") << "the recording was finished";
}
