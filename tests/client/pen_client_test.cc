// The client's logic against a scripted service: this test binds the
// service's port and answers as it pleases, so the cases that are hard to
// bring about with the real one (late answers, voice commands, battery
// reports) are played exactly. The "service" process is sleep(1), which
// takes the three port arguments as seconds to sleep.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>

#include "client/core/firmware_update.h"
#include "client/core/pen_client.h"
#include "platform/env.h"
#include "tests/client/client_rig.h"
#include "tests/client/qt_test_main.h"
#include "util/compact_json.h"
#include "util/loopback_udp.h"

using namespace std::chrono_literals;

namespace {

using Recording = PenState::Recording;

// Plays the service: it binds the port the client sends to and answers keepalives until the client
// counts the service as running. Each test can then send any message and read what the client
// asked.
class ScriptedService {
 public:
  explicit ScriptedService(ClientSettings settings = defaults()) {
    ServiceSupervisor::Options service;
    service.program = QStringLiteral("/bin/sleep");
    PenClient::Limits limits;
    // Answers are awaited only 300 ms, so tests of late or missing answers finish quickly.
    limits.answer = 300ms;
    client = std::make_unique<PenClient>(platform::default_env(), service, std::move(settings),
                                         &keys, &notes, limits);
    std::string error;
    EXPECT_TRUE(client->start(&error)) << error;
    // Bound only after start, once the client's link has its ports.
    EXPECT_TRUE(socket_.bind(client->link().server_port(), &error)) << error;
    EXPECT_TRUE(spin_until([this] { return answer_keepalives(); }, 5s)) << "no probe came";
    EXPECT_EQ(client->state().service, PenState::Service::kRunning);
    // What a ready service is asked first (dev_status) is not these tests' matter.
    requests();
    // Clears what requests just stored, so each test sees only its own requests.
    forget();
  }

  static ClientSettings defaults() {
    ClientSettings settings;
    settings.talks_root = folder_.path();
    return settings;
  }

  // Sends req and data as one compact JSON line to the client's port, leaving data out when it is
  // null.
  void send(const std::string& name, const Json::Value& data = Json::Value()) {
    Json::Value message;
    message["req"] = name;
    if (!data.isNull()) message["data"] = data;
    socket_.send_to(client->link().client_port(), compact_json_line(message));
  }

  void send_raw(const std::string& datagram) {
    socket_.send_to(client->link().client_port(), datagram);
  }

  // The requests received so far (keepalives answered and left out).
  std::vector<Json::Value> requests() {
    // Waits 100 ms so datagrams just sent can arrive, then reads without blocking until none is
    // left; received requests pile up until forget.
    spin_for(100ms);
    while (auto text = socket_.receive(0ms)) {
      Json::Value message;
      std::istringstream in(*text);
      std::string errors;
      Json::parseFromStream(Json::CharReaderBuilder(), in, &message, &errors);
      if (message["req"] == "keepalive") {
        send("keepalive");
      } else {
        received_.push_back(message);
      }
    }
    return received_;
  }

  // Each call drains the socket again before listing names.
  std::vector<std::string> request_names() {
    std::vector<std::string> names;
    for (const Json::Value& r : requests()) names.push_back(r["req"].asString());
    return names;
  }

  void forget() { received_.clear(); }

  NotesTaken notes;
  KeysCounted keys;
  std::unique_ptr<PenClient> client;

 private:
  bool answer_keepalives() {
    const auto text = socket_.receive(0ms);
    // Reads at most one datagram per poll and answers anything containing keepalive.
    if (text && text->find("keepalive") != std::string::npos) send("keepalive");
    return client->state().service == PenState::Service::kRunning;
  }

  // One talks folder serves the whole test process and is shared by every ScriptedService.
  static TempFolder folder_;
  LoopbackUdp socket_;
  std::vector<Json::Value> received_;
};

TempFolder ScriptedService::folder_;

Json::Value with(const char* key, const Json::Value& value) {
  Json::Value data;
  data[key] = value;
  return data;
}

Json::Value status(int battery, int signal) {
  Json::Value data = with("battery", battery);
  data["signal"] = signal;
  data["recordState"] = false;
  return data;
}

// The result is a JSON object carried as a string, with an empty text.
Json::Value command(const std::string& name) {
  return with("result", "{\"command\":\"" + name + "\",\"text\":\"\"}");
}

}  // namespace

TEST(PenClient, AStartAnsweredAfterItsWaitStillShowsTheRecording) {
  ScriptedService service;
  service.client->start_recording();
  // The start is sent and left unanswered.
  ASSERT_EQ(service.request_names(), (std::vector<std::string>{"start_recorder"}));
  const Json::Value start = service.requests().back()["data"];
  EXPECT_EQ(start["record_settings"]["noise"], 1);
  EXPECT_EQ(start["record_settings"]["autoTran"], 0);
  // With no answer within the 300 ms limit, the client gives up and returns to idle.
  ASSERT_TRUE(spin_until([&] { return service.client->state().recording == Recording::kIdle; }, 2s));
  EXPECT_NE(service.client->state().recording_problem, "") << "the silent start is told";

  Json::Value reply = with("time", 1234);
  // The late answer echoes the start's data_path.
  reply["data_path"] = start["data_path"];
  service.send("start_recorder", reply);
  ASSERT_TRUE(spin_until([&] { return service.client->state().recording == Recording::kRunning; }, 2s));
  // rfind from position 0 is a prefix test: the talk folder lies under the talks root.
  EXPECT_EQ(service.client->state().talk_folder.rfind(ScriptedService::defaults().talks_root, 0), 0u);
  EXPECT_EQ(service.client->state().recording_problem, "");
}

TEST(PenClient, VoiceCommandsActOnlyWhileTheyAreOn) {
  ScriptedService service;
  service.send("hck_start_orna");
  // Between start and stop come two page commands, a spotlight, and three results that are not a
  // command object.
  service.send("orna_result", command("next_slide"));
  service.send("orna_result", command("previous_slide"));
  service.send("orna_result", command("spotlight"));
  service.send("orna_result", with("result", "not json"));
  service.send("orna_result", with("result", 7));
  service.send("orna_result", with("result", "[\"next_slide\"]"));
  service.send("hck_stop_orna");
  ASSERT_TRUE(spin_until([&] { return service.request_names().size() >= 3; }, 2s));
  // start_orna and stop_orna answer the voice key's start and stop, and the spotlight becomes a
  // laser_switch in between.
  EXPECT_EQ(service.request_names(),
            (std::vector<std::string>{"start_orna", "laser_switch", "stop_orna"}));
  EXPECT_EQ(service.requests()[1]["data"]["type"], 2) << "spotlight is the narrow one";
  // The malformed results, including the array naming next_slide, press no key.
  EXPECT_EQ(service.keys.next, 1);
  EXPECT_EQ(service.keys.previous, 1);

  // With voice commands off, the start is not answered and next_slide presses nothing.
  service.client->set_voice_commands(false);
  service.forget();
  service.send("hck_start_orna");
  service.send("orna_result", command("next_slide"));
  spin_for(300ms);
  EXPECT_EQ(service.request_names(), std::vector<std::string>{}) << "the voice key is not answered";
  EXPECT_EQ(service.keys.next, 1);
}

TEST(PenClient, ThePensLinkAndALowBatteryAreToldOnceEach) {
  ScriptedService service;
  Json::Value serial = with("sn", "SN-1");
  service.send("hck_dev_arrival", serial);
  service.send("hck_dev_status", status(40, 3));
  // Of the readings 40, 12 and 11, exactly one battery-low note is expected.
  service.send("hck_dev_status", status(12, 3));
  service.send("hck_dev_status", status(11, 3));
  // Signal 0 while the pen is linked gives Pen lost.
  service.send("hck_dev_status", status(11, 0));
  ASSERT_TRUE(spin_until([&] { return service.notes.titles.size() >= 3; }, 2s));
  // The extra 200 ms lets any repeated note arrive before the list is compared.
  spin_for(200ms);
  EXPECT_EQ(service.notes.titles,
            (std::vector<std::string>{"Pen linked", "Pen battery low", "Pen lost"}));
}

TEST(PenClient, TheCheckedPointerModeFollowsTheServiceNotTheWish) {
  ScriptedService service;
  service.client->set_pointer_mode(3);
  // Mode 9 sends nothing, so only the request for 3 goes out.
  service.client->set_pointer_mode(9);
  EXPECT_EQ(service.request_names(), (std::vector<std::string>{"laser_switch"}));
  // The shown mode stays 0 until the service confirms a mode.
  EXPECT_EQ(service.client->state().pointer_mode, 0);
  service.send("hck_laser_switch", with("type", 3));
  ASSERT_TRUE(spin_until([&] { return service.client->state().pointer_mode == 3; }, 2s));
}

TEST(PenClient, MessagesOfTheWrongShapeAreReadAsNothing) {
  ScriptedService service;
  // Each datagram has a wrong shape: not an object, a non-string req, data that is not an object,
  // fields of the wrong type, numbers beyond integer range (2^64−1 and 1e300), a command that is
  // not a string, plain text, and a null serial.
  for (const char* datagram :
       {"[1,2]", "{\"req\":7}", "{\"req\":\"hck_dev_status\",\"data\":[1]}",
        "{\"req\":\"hck_dev_status\",\"data\":{\"battery\":{},\"signal\":\"3\"}}",
        "{\"req\":\"start_recorder\",\"data\":{\"time\":18446744073709551615,\"data_path\":{}}}",
        "{\"req\":\"orna_result\",\"data\":{\"result\":\"{\\\"command\\\":[]}\"}}",
        "{\"req\":\"hck_laser_switch\",\"data\":{\"type\":1e300}}", "not json at all",
        "{\"req\":\"hck_dev_arrival\",\"data\":{\"sn\":null}}"}) {
    service.send_raw(datagram);
  }
  spin_for(300ms);
  EXPECT_FALSE(service.client->state().pen_linked);
  EXPECT_EQ(service.client->state().pointer_mode, 0);
  EXPECT_EQ(service.keys.next, 0);
  EXPECT_EQ(service.client->state().recording, Recording::kIdle);
  // A request after the bad datagrams shows that the client still works.
  service.client->set_pointer_mode(4);
  // The arrival without a serial number is still an arrival: its status is asked.
  EXPECT_EQ(service.request_names(), (std::vector<std::string>{"dev_status", "laser_switch"}))
      << "still working";
}

TEST(PenClient, AFailedFirmwareStepEndsTheUpdateWithWhatToDo) {
  struct Case {
    int step;
    const char* advice;
  };
  // Two failing steps, each with the advice its message must contain; each case gets its own
  // service.
  for (const Case& c : {Case{11, "upload failed"}, Case{12, "radio link is missing"}}) {
    ScriptedService service;
    service.send("hck_dev_arrival", with("sn", "SN-1"));
    service.send("hck_dev_status", status(50, 3));
    ASSERT_TRUE(spin_until([&] { return service.client->state().pen_linked; }, 2s));
    FirmwareUpdate update(*service.client);
    std::optional<std::pair<bool, std::string>> end;
    QObject::connect(&update, &FirmwareUpdate::finished, [&](bool ok, const QString& message) {
      end = std::make_pair(ok, message.toStdString());
    });
    std::string refusal;
    ASSERT_TRUE(update.start("/tmp/pen firmware.bin", &refusal)) << refusal;
    // The space in the package path is sent as %20.
    EXPECT_EQ(service.requests().back()["data"]["data_path"], "/tmp/pen%20firmware.bin");
    // Step 0 is reported before the failing step.
    service.send("hck_ota_progress", with("step", 0));
    service.send("hck_ota_progress", with("step", c.step));
    ASSERT_TRUE(spin_until([&] { return end.has_value(); }, 2s)) << c.step;
    EXPECT_FALSE(end->first);
    EXPECT_NE(end->second.find(c.advice), std::string::npos) << end->second;
    // The failure leaves the state at kFailed and produces a matching notification.
    EXPECT_EQ(service.client->state().firmware, PenState::Firmware::kFailed);
    EXPECT_EQ(service.notes.titles.back(), "Firmware update failed");
  }
}
