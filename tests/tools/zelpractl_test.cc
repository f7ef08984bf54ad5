/*
 * Tests zelpractl: how request lines parse into datagrams, and how a real tursep2 on free UDP
 * ports makes it answer, report a request with no reply, reject unknown requests, detect the wrong
 * client port, notice that the service is gone, and show usage.
 */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"
#include "clientlink/message_names.h"
#include "tools/zelpractl/request_line.h"

using namespace std::chrono_literals;

// In the serialised datagram "data" comes before "req", so the expected strings depend on key
// order.
TEST(RequestLine, NameWithOptionalJsonObject) {
  struct Case {
    const char* line;
    bool ok;
    const char* datagram;
  } cases[] = {
      {"dev_status", true, R"({"req":"dev_status"})"},
      {"  keepalive  ", true, R"({"req":"keepalive"})"},
      {"cdrom_switch {\"type\":1}", true, R"({"data":{"type":1},"req":"cdrom_switch"})"},
      {"ota_start\t{\"data_path\":\"/tmp/a b.bin\"}", true,
       R"({"data":{"data_path":"/tmp/a b.bin"},"req":"ota_start"})"},
      {"", false, ""},
      {"   ", false, ""},
      {"{\"req\":\"keepalive\"}", false, ""},
      {"laser_switch {type:1}", false, ""},
      {"laser_switch [1]", false, ""},
      {"laser_switch {\"type\":1} trailing", false, ""},
  };
  for (const Case& c : cases) {
    TypedRequest request;
    std::string error;
    EXPECT_EQ(parse_request_line(c.line, &request, &error), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(request_datagram(request), c.datagram) << c.line;
    } else {
      EXPECT_FALSE(error.empty()) << c.line;
      // An error must fit on one line.
      EXPECT_EQ(error.find('\n'), std::string::npos) << "one-line errors: " << error;
    }
  }
}

TEST(Zelpractl, TalksToTheServiceAndFailsClearlyWithoutIt) {
  TempFolder home;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path(),
                                        "XDG_RUNTIME_DIR=" + home.path()};
  const std::string server = std::to_string(free_udp_port());
  const std::string client = std::to_string(free_udp_port());
  // An HTTP port of 0 is passed to the service, and its startup line shows when it can take
  // requests.
  ChildProcess service({bin_path("tursep2"), server, client, "0"}, env);
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s));

  ChildProcess ok({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                   "--wait", "0.5", "keepalive"},
                  {});
  EXPECT_EQ(ok.wait(10s), 0) << ok.err();
  EXPECT_EQ(ok.out(), "{\"req\":\"keepalive\"}\n");

  // A request answered by nothing says so; an unknown one fails.
  ChildProcess no_answer({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                          "--wait", "0.3", "cdrom_switch", "{\"type\":1}"},
                         {});
  // A request with no reply still exits 0 and says so.
  EXPECT_EQ(no_answer.wait(10s), 0) << no_answer.err();
  EXPECT_EQ(no_answer.out(), "sent (no answer expected)\n");
  ChildProcess unanswered({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                           "--wait", "0.3", "no_such_req"},
                          {});
  // An unknown request exits 1 and names the request.
  EXPECT_EQ(unanswered.wait(10s), 1);
  EXPECT_NE(unanswered.err().find("no answer: the service does not know the request 'no_such_req'"),
            std::string::npos)
      << unanswered.err();

  // The service sends only to the client port it was started with.
  const std::string other_client = std::to_string(free_udp_port());
  ChildProcess elsewhere({bin_path("zelpractl"), "--server-port", server, "--client-port",
                          other_client, "--wait", "0.3", "dev_status"},
                         {});
  // A client port other than the service's own gets no reply, and zelpractl explains why.
  EXPECT_EQ(elsewhere.wait(10s), 1);
  EXPECT_NE(elsewhere.err().find("the service sends only to the client port it was started with"),
            std::string::npos)
      << elsewhere.err();

  // Once the service is killed, requests time out and the error names the server address and port.
  service.kill_now();
  ChildProcess lost({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                     "--wait", "0.3", "dev_status"},
                    {});
  EXPECT_EQ(lost.wait(10s), 1);
  EXPECT_NE(lost.err().find("no answer from the service on 127.0.0.1:" + server),
            std::string::npos);

  ChildProcess usage({bin_path("zelpractl"), "--server-port", "x", "keepalive"}, {});
  // A bad option value exits 2 with usage on standard error.
  EXPECT_EQ(usage.wait(10s), 2);
  EXPECT_NE(usage.err().find("usage:"), std::string::npos);
}

TEST(Zelpractl, ListsEveryRequestAndSaysWhenDataIsNoObject) {
  ChildProcess list({bin_path("zelpractl"), "--list"}, {});
  ASSERT_EQ(list.wait(10s), 0);
  for (const char* name : kRequestNames) {
    // The prepended newline lets the first listed name match the same "\nname " pattern as the
    // others.
    EXPECT_NE(("\n" + list.out()).find(std::string("\n") + name + " "), std::string::npos) << name;
  }

  TypedRequest request;
  std::string error;
  EXPECT_FALSE(parse_request_line("laser_switch [1]", &request, &error));
  EXPECT_EQ(error, "data is valid JSON but not an object: give an object, e.g. {\"type\":1}");
}
