#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"
#include "tools/zelpractl/request_line.h"

using namespace std::chrono_literals;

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
  ChildProcess service({bin_path("tursep2"), server, client, "0"}, env);
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s));

  ChildProcess ok({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                   "--wait", "0.5", "keepalive"},
                  {});
  EXPECT_EQ(ok.wait(10s), 0) << ok.err();
  EXPECT_EQ(ok.out(), "{\"req\":\"keepalive\"}\n");

  service.kill_now();
  ChildProcess lost({bin_path("zelpractl"), "--server-port", server, "--client-port", client,
                     "--wait", "0.3", "dev_status"},
                    {});
  EXPECT_EQ(lost.wait(10s), 1);
  EXPECT_NE(lost.err().find("no answer from the service on 127.0.0.1:" + server),
            std::string::npos);

  ChildProcess usage({bin_path("zelpractl"), "--server-port", "x", "keepalive"}, {});
  EXPECT_EQ(usage.wait(10s), 2);
  EXPECT_NE(usage.err().find("usage:"), std::string::npos);
}
