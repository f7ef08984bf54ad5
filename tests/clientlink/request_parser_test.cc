/*
 * Tests parse_request, which turns one datagram's bytes into a UDPEventArgs record holding the
 * request kind, name, id and data. It reports kRequest, or kWrongType together with the dotted
 * path of the bad member, or kNotJson. The cases show which members each request keeps, that
 * whole-valued floats count as integers, and that only a single strict JSON object is accepted.
 * The last test checks that the request name table and request_kind agree index by index.
 */
#include <gtest/gtest.h>

#include "clientlink/message_names.h"
#include "clientlink/request_parser.h"
#include "util/compact_json.h"

namespace {
// Passes a pointer and a length, so bytes after an embedded NUL still reach the parser. A scratch
// string takes bad_member when the caller does not ask for it.
ParseResult parse(const std::string& text, UDPEventArgs* out, std::string* bad_member = nullptr) {
  std::string ignored;
  return parse_request(text.data(), text.size(), out, bad_member ? bad_member : &ignored);
}
}  // namespace

TEST(ParseRequest, ReadsNameIdAndDataIntoTheRecord) {
  struct Case {
    std::string text;
    int32_t kind;
    std::string req;
    int32_t id;
  } cases[] = {
      {R"({"req":"keepalive"})", kReqKeepalive, "keepalive", 0},
      {R"({"req":"Keepalive"})", kReqUnknown, "Keepalive", 0},
      {R"({"id":5})", kReqUnknown, "", 5},
      {R"({"req":null,"id":null})", kReqUnknown, "", 0},
      {R"({"req":"cdrom_switch","id":-2,"data":{"type":1}})", kReqCdromSwitch, "cdrom_switch",
       -2},
      {R"({"req":"dev_status","id":7.0})", kReqDevStatus, "dev_status", 7},
      {std::string("{\"req\":\"dev_status\"}\0garbage", 29), kReqDevStatus, "dev_status", 0},
  };
  // Names match case-sensitively, so "Keepalive" is unknown. An absent or null req reads as "" and
  // an absent or null id as 0, 7.0 counts as the integer 7, and a NUL right after the object ends
  // the text.
  for (const Case& c : cases) {
    UDPEventArgs args;
    ASSERT_EQ(parse(c.text, &args), ParseResult::kRequest) << c.text;
    EXPECT_EQ(args.kind, c.kind) << c.text;
    EXPECT_EQ(args.req, c.req) << c.text;
    EXPECT_EQ(args.id, c.id) << c.text;
  }
}

// The record carries what the handler reads: the request's own members,
// checked, integers as integers; nothing for requests without parameters.
TEST(ParseRequest, KeepsOnlyTheMembersTheHandlerReads) {
  struct Case {
    std::string text;
    std::string data;  // the record's data as compact JSON
  } cases[] = {
      {R"({"req":"laser_switch","data":{"type":3,"preview":1,"extra":[1,2]}})",
       R"({"preview":1,"type":3})"},
      {R"({"req":"cdrom_switch","data":{"type":1.0}})", R"({"type":1})"},
      {R"({"req":"cdrom_switch","data":{}})", "{}"},
      {R"({"req":"cdrom_switch","data":{"type":null}})", "{}"},
      {R"({"req":"cdrom_switch","data":null})", "null"},
      {R"({"req":"cdrom_switch"})", "null"},
      {R"({"req":"ota_start","data":{"data_path":"%2Ftmp%2Fa.bin"}})",
       R"({"data_path":"%2Ftmp%2Fa.bin"})"},
      {R"({"req":"start_recorder","data":{"data_path":"x","folderId":7,
          "record_settings":{"noise":1,"gain":0,"level":"high"},"userId":"u1"}})",
       R"({"data_path":"x","record_settings":{"gain":0,"noise":1},"userId":"u1"})"},
      {R"({"req":"keepalive","data":{"junk":"x"}})", "null"},
      {R"({"req":"keepalive","data":"anything"})", "null"},
      {R"({"req":"no_such","data":{"type":"1"}})", "null"},
  };
  // Only the members the request's handler uses are kept, each checked for its own type. The extra
  // array and folderId go, the string level is dropped rather than refused, and a null member
  // disappears. When data is absent or null it stays null, and requests with no parameters keep
  // null whatever was sent.
  for (const Case& c : cases) {
    UDPEventArgs args;
    ASSERT_EQ(parse(c.text, &args), ParseResult::kRequest) << c.text;
    EXPECT_EQ(compact_json(args.data), c.data) << c.text;
  }
}

TEST(ParseRequest, RefusesMembersOfTheWrongType) {
  struct Case {
    std::string text;
    std::string bad_member;
  } cases[] = {
      {R"({"req":"cdrom_switch","data":{"type":"1"}})", "data.type"},
      {R"({"req":"cdrom_switch","data":{"type":true}})", "data.type"},
      {R"({"req":"cdrom_switch","data":{"type":1.5}})", "data.type"},
      {R"({"req":"cdrom_switch","data":{"type":4294967296}})", "data.type"},
      {R"({"req":"cdrom_switch","data":{"type":[1]}})", "data.type"},
      {R"({"req":"cdrom_switch","data":5})", "data"},
      {R"({"req":"laser_switch","data":{"type":1,"preview":"1"}})", "data.preview"},
      {R"({"req":"start_recorder","data":{"record_settings":{"noise":"1"}}})",
       "data.record_settings.noise"},
      {R"({"req":"start_recorder","data":{"record_settings":"noise"}})", "data.record_settings"},
      {R"({"req":"start_recorder","data":{"data_path":5}})", "data.data_path"},
      {R"({"req":"start_recorder","data":{"userId":{"id":1}}})", "data.userId"},
      {R"({"req":"ota_start","data":{"data_path":["a"]}})", "data.data_path"},
      {R"({"req":{"a":1}})", "req"},
      {R"({"req":7})", "req"},
      {R"({"req":"keepalive","id":"x"})", "id"},
      {R"({"req":"keepalive","id":99999999999})", "id"},
      {R"({"req":"keepalive","id":false})", "id"},
  };
  // Each refusal names the member by its dotted path. Numbers must be whole and must fit: 1.5 and
  // 4294967296 fail for data.type, and 99999999999 fails for id.
  for (const Case& c : cases) {
    UDPEventArgs args;
    std::string bad_member;
    EXPECT_EQ(parse(c.text, &args, &bad_member), ParseResult::kWrongType) << c.text;
    EXPECT_EQ(bad_member, c.bad_member) << c.text;
  }
}

TEST(ParseRequest, RejectsWhatIsNotAStrictJsonObject) {
  const std::string rejected[] = {
      "",
      "nonsense",
      "[1,2]",
      R"([{"req":"keepalive"}])",
      "\"keepalive\"",
      R"({"req":"keepalive"} // comment)",
      R"({"req":"keepalive",})",
      R"({"req":"keepalive","req":"app_exit"})",
  };
  // Everything here is refused as kNotJson: empty text, top-level values other than an object, a
  // trailing comment, a trailing comma and a repeated key.
  for (const std::string& text : rejected) {
    UDPEventArgs args;
    EXPECT_EQ(parse(text, &args), ParseResult::kNotJson) << text;
  }
}

TEST(RequestNames, EveryNameMapsToItsIndex) {
  // Each name in kRequestNames looks up to its own index, and an empty name gives kReqUnknown.
  for (int32_t kind = 0; kind < kRequestCount; ++kind) {
    EXPECT_EQ(request_kind(kRequestNames[kind]), kind);
  }
  EXPECT_EQ(request_kind(""), kReqUnknown);
  EXPECT_STREQ(kOutgoingNames[kOutKeepalive], "keepalive");
  EXPECT_STREQ(kOutgoingNames[kOutHckMouseEnd], "hck_mouse_end");
}
