#include <gtest/gtest.h>

#include "clientlink/message_names.h"
#include "clientlink/request_parser.h"

namespace {
bool parse(const std::string& text, UDPEventArgs* out) {
  return parse_request(text.data(), text.size(), out);
}
}  // namespace

TEST(ParseRequest, ReadsNameIdAndDataIntoTheRecord) {
  struct Case {
    std::string text;
    int32_t kind;
    std::string req;
    int32_t id;
    bool has_data;
  } cases[] = {
      {R"({"req":"keepalive"})", kReqKeepalive, "keepalive", 0, false},
      {R"({"req":"Keepalive"})", kReqUnknown, "Keepalive", 0, false},
      {R"({"id":5})", kReqUnknown, "", 5, false},
      {R"({"req":"cdrom_switch","id":-2,"data":{"type":1}})", kReqCdromSwitch, "cdrom_switch",
       -2, true},
      {R"({"req":"start_recorder","data":null})", kReqStartRecorder, "start_recorder", 0, true},
      {std::string("{\"req\":\"dev_status\"}\0garbage", 29), kReqDevStatus, "dev_status", 0,
       false},
  };
  for (const Case& c : cases) {
    UDPEventArgs args;
    ASSERT_TRUE(parse(c.text, &args)) << c.text;
    EXPECT_EQ(args.kind, c.kind) << c.text;
    EXPECT_EQ(args.req, c.req) << c.text;
    EXPECT_EQ(args.id, c.id) << c.text;
    EXPECT_EQ(!args.data.isNull() || c.text.find("null") != std::string::npos, c.has_data)
        << c.text;
  }
  UDPEventArgs args;
  ASSERT_TRUE(parse(R"({"req":"laser_switch","data":{"type":3,"preview":1}})", &args));
  EXPECT_EQ(args.data["type"].asInt(), 3);
}

TEST(ParseRequest, RejectsWhatIsNotAStrictJsonRequestObject) {
  const std::string rejected[] = {
      "",
      "nonsense",
      "[1,2]",
      R"([{"req":"keepalive"}])",
      "\"keepalive\"",
      R"({"req":"keepalive"} // comment)",
      R"({"req":"keepalive",})",
      R"({"req":{"a":1}})",
      R"({"req":"keepalive","id":"x"})",
      R"({"req":"keepalive","id":99999999999})",
  };
  for (const std::string& text : rejected) {
    UDPEventArgs args;
    EXPECT_FALSE(parse(text, &args)) << text;
  }
}

TEST(RequestNames, EveryNameMapsToItsIndex) {
  for (int32_t kind = 0; kind < kRequestCount; ++kind) {
    EXPECT_EQ(request_kind(kRequestNames[kind]), kind);
  }
  EXPECT_EQ(request_kind(""), kReqUnknown);
  EXPECT_STREQ(kOutgoingNames[kOutKeepalive], "keepalive");
  EXPECT_STREQ(kOutgoingNames[kOutHckMouseEnd], "hck_mouse_end");
}
