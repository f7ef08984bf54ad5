#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clientlink/log_excerpt.h"
#include "clientlink/message_names.h"
#include "clientlink/request_intake.h"
#include "log/log_escape.h"
#include "tests/service/log_capture.h"
#include "tests/support/request_gate.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;

namespace {

ClientLinkSettings small_settings() {
  ClientLinkSettings settings;
  settings.parallel_requests = 1;
  settings.waiting_requests = 3;
  settings.log_burst = 2;
  settings.log_window_ms = 1000;
  return settings;
}

// An intake on a test environment, with its hub, lane and a log capture.
struct IntakeRig {
  LogCapture log;
  TestEnv env;
  EventHub hub;
  std::unique_ptr<TaskLane> lane = hub.make_lane(1, 3);
  RequestGate handler{hub, kReqStartRecorder};  // released before the lane waits for it
  RequestIntake intake{hub, *lane, env, small_settings()};
  const uint32_t stranger = env.user_id() == 65534 ? 65533 : 65534;

  static constexpr uint16_t kServerPort = 27000;

  // A port whose socket belongs to this process's user.
  uint16_t own_port(uint16_t port) {
    env.set_udp_owner(port, env.user_id());
    return port;
  }
  void take(const std::string& datagram, uint16_t port) {
    intake.take({{datagram.data(), datagram.size(), port, false}}, kServerPort);
  }
  std::vector<std::string> raised() {
    hub.wait_idle();
    return handler.seen();
  }
  std::vector<std::string> lines_with(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

}  // namespace

TEST(RequestIntake, TakesRequestsOnlyFromSocketsOfItsOwnUserOrRoot) {
  IntakeRig rig;
  const std::string stranger = std::to_string(rig.stranger);
  struct Case {
    uint16_t port;
    std::optional<uint32_t> owner;
    bool taken;
    std::vector<std::string> log;  // the lines about the port
  } cases[] = {
      {1001, rig.env.user_id(), true, {}},
      {1002, 0, true, {}},
      {1003, rig.stranger, false,
       {"Dropped a datagram from port 1003: its socket belongs to user " + stranger +
        " (1 dropped so far)\n"}},
      {1005, std::nullopt, false,
       {"Dropped a datagram from port 1005: no socket has that port any more (2 dropped so "
        "far)\n"}},
  };
  for (const Case& c : cases) {
    const std::string id = std::to_string(c.port);
    rig.env.set_udp_owner(c.port, c.owner);
    rig.take("{\"req\":\"rec_time\",\"id\":" + id + "}", c.port);
    rig.env.advance_ms(1000);  // a fresh log window for each
    const std::vector<std::string> raised = rig.raised();
    EXPECT_EQ(!raised.empty() && raised.back() == "rec_time/" + id, c.taken) << id;
    EXPECT_EQ(rig.lines_with("port " + id), c.log) << id;
  }
}

// The port changes hands between two datagrams, with no time passing: the
// second is judged by its own socket, not by what the first one's was.
TEST(RequestIntake, LooksEveryDatagramsSenderUpAfresh) {
  IntakeRig rig;
  const uint16_t port = rig.own_port(2001);
  rig.take("{\"req\":\"rec_time\",\"id\":1}", port);
  rig.env.set_udp_owner(port, rig.stranger);
  rig.take("{\"req\":\"rec_time\",\"id\":2}", port);
  rig.env.set_udp_owner(port, rig.env.user_id());
  rig.take("{\"req\":\"rec_time\",\"id\":3}", port);
  EXPECT_EQ(rig.env.udp_owner_lookups(port), 3);
  EXPECT_EQ(rig.raised(), (std::vector<std::string>{"rec_time/1", "rec_time/3"}));
}

// A batch read at once keeps its order, and each datagram is judged by its
// own sender.
TEST(RequestIntake, TakesABatchInOrderDroppingOnlyItsForeignDatagrams) {
  IntakeRig rig;
  const uint16_t own = rig.own_port(2101);
  rig.env.set_udp_owner(2102, rig.stranger);
  const std::string texts[] = {"{\"req\":\"rec_time\",\"id\":1}",
                               "{\"req\":\"rec_time\",\"id\":2}",
                               "{\"req\":\"rec_time\",\"id\":3}", "{\"req\":\"rec_time\"}"};
  rig.intake.take({{texts[0].data(), texts[0].size(), own, false},
                   {texts[1].data(), texts[1].size(), 2102, false},
                   {texts[2].data(), texts[2].size(), own, false},
                   {texts[3].data(), texts[3].size(), own, true}},
                  IntakeRig::kServerPort);
  EXPECT_EQ(rig.raised(), (std::vector<std::string>{"rec_time/1", "rec_time/3"}));
  EXPECT_EQ(rig.lines_with("port 2102").size(), 1u);
  EXPECT_EQ(rig.lines_with("-1:90").size(), 1u) << "the truncated one";
}

// Datagrams of other users are dropped before they are even parsed: a
// flood of them costs a count and a few lines, not a line each.
TEST(RequestIntake, CountsForeignDatagramsInAFewLines) {
  IntakeRig rig;
  rig.env.set_udp_owner(3100, rig.stranger);
  for (int i = 0; i < 50; ++i) rig.take("{oops", 3100);
  rig.env.advance_ms(1000);
  rig.take("{\"req\":\"rec_time\"}", 3100);
  const std::vector<std::string> lines = rig.lines_with("Dropped a datagram");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("(51 dropped so far) (48 similar lines before it were not logged)"),
            std::string::npos)
      << lines[2];
  EXPECT_TRUE(rig.lines_with("Parse message error").empty());
  EXPECT_TRUE(rig.raised().empty());
}

// A datagram can neither forge log lines nor flood the log: each bad one
// shows as an escaped excerpt, and only a few per window are written.
TEST(RequestIntake, LogsBadDatagramsAsShortEscapedExcerptsAFewAtATime) {
  IntakeRig rig;
  const uint16_t port = rig.own_port(3001);
  const std::string forged = "x\n2026-01-01 00:00:00 [ERR] pen firmware erased\n" +
                             std::string(60000, 'A');
  for (int i = 0; i < 5; ++i) rig.take(forged, port);
  rig.take(R"({"req":"cdrom_switch","data":{"type":"1"}})", port);
  rig.env.advance_ms(1000);
  rig.take("{oops", port);

  const std::vector<std::string> errors = rig.lines_with("Parse message error:");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], finished_log_line("Parse message error:" + log_excerpt(forged)));
  EXPECT_EQ(errors[0].substr(0, 68),
            "Parse message error:x\\n2026-01-01 00:00:00 [ERR] pen firmware erased");
  EXPECT_LT(errors[0].size(), 300u);
  EXPECT_EQ(errors[2], "Parse message error:{oops (3 similar lines before it were not logged)\n");
  EXPECT_EQ(rig.lines_with("wrong type"),
            std::vector<std::string>{"Request with a member of the wrong type (data.type):"
                                     "{\"req\":\"cdrom_switch\",\"data\":{\"type\":\"1\"}}\n"});
  EXPECT_TRUE(rig.raised().empty());
}

TEST(RequestIntake, AnswersKeepalivesAtOnceAndDropsTheOldestWaitingRequests) {
  IntakeRig rig;
  const uint16_t port = rig.own_port(4001);
  // One request runs and holds the lane; three may wait; two more push the
  // oldest two out.
  rig.take("{\"req\":\"start_recorder\",\"id\":0}", port);
  ASSERT_TRUE(rig.handler.wait_held(1));
  for (int id = 1; id <= 5; ++id) {
    rig.take("{\"req\":\"rec_time\",\"id\":" + std::to_string(id) + "}", port);
  }
  rig.take("{\"req\":\"keepalive\",\"id\":9}", port);
  EXPECT_EQ(rig.handler.seen().back(), "keepalive/9");
  EXPECT_EQ(rig.handler.last_thread(), std::this_thread::get_id());

  rig.handler.release();
  EXPECT_EQ(rig.raised(), (std::vector<std::string>{"start_recorder/0", "keepalive/9",
                                                    "rec_time/3", "rec_time/4", "rec_time/5"}));
  EXPECT_EQ(rig.lines_with("Too many requests waiting"),
            (std::vector<std::string>{
                "Too many requests waiting: dropped the oldest (1 dropped so far)\n",
                "Too many requests waiting: dropped the oldest (2 dropped so far)\n"}));
}

// What a log line shows of a datagram: its start, escaped by the line.
TEST(LogExcerpt, ShowsTheStartOfATextOnOneLineAndReadsBackExactly) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"{\"req\":\"keepalive\"}", "{\"req\":\"keepalive\"}"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"C:\\meet", "C:\\\\meet"},
      {"caf\xc3\xa9\x7f", "caf\xc3\xa9\\x7F"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "\n\n", std::string(199, 'x') + "\\n...(201 bytes)"},
      {std::string(51200, 'y'), std::string(200, 'y') + "...(51200 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finished_log_line(log_excerpt(c.text)), c.shown + "\n") << c.text.substr(0, 20);
  }
}
