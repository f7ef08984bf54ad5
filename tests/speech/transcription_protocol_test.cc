/*
 * Checks the transcription protocol's request builders and auth-reply helpers without any network.
 * Values from outside are percent-escaped so they cannot add query parameters, header lines or
 * path steps. Auth replies are read into a JSON flag, a code and an auth string. The reply shown
 * for logging has its auth string hidden.
 */
#include <gtest/gtest.h>

#include "speech/transcription_protocol.h"

// As the cases show, letters, digits, '-', '_', '.' and '~' pass unchanged, and every other byte
// becomes %XX in upper-case hex. That includes '%' itself (100% gives 100%25) and each byte of a
// UTF-8 sequence.
TEST(TranscriptionProtocol, ValuesFromOutsideCannotChangeTheRequest) {
  struct Case {
    const char* value;
    const char* escaped;
  } cases[] = {
      {"alice-01_x.y~z", "alice-01_x.y~z"},
      {"a b", "a%20b"},
      {"me&appId=other", "me%26appId%3Dother"},
      {"x\r\nX-Evil: 1", "x%0D%0AX-Evil%3A%201"},
      {"../../admin?#", "..%2F..%2Fadmin%3F%23"},
      {"100%+", "100%25%2B"},
      {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_escape(c.value), c.escaped) << c.value;
  // The string is built with an explicit length of 3, so the NUL is part of the value rather than
  // its end, and it comes out as %00.
  EXPECT_EQ(percent_escape(std::string("a\0b", 3)), "a%00b");

  // The space, '&', '=', CR, LF and ':' in the user id are all escaped, so the query keeps just
  // its appId and userId parameters.
  EXPECT_EQ(auth_request_path("q5n8r1", "u 1&x=2\r\nX: y"),
            "/dravnik-web/user/getAuthString.action?appId=q5n8r1&userId=u%201%26x%3D2%0D%0AX%3A%20y");
  EXPECT_EQ(stream_request_path("cn", "k/+=&z"),
            "/ast?lang=cn&codec=pcm_s16le&bitrate=16000&domain=ist_ed&authString=k%2F%2B%3D%26z");
}

TEST(TranscriptionProtocol, AuthReplies) {
  struct Case {
    const char* body;
    bool is_json;
    int code;
    const char* auth_string;
  } cases[] = {
      {R"({"code":200,"data":"abc"})", true, 200, "abc"},
      {R"({"code":200.0,"data":"abc","msg":"ok"})", true, 200, "abc"},
      {R"({"code":401,"data":"abc"})", true, 401, "abc"},
      {R"({"code":"200","data":"abc"})", true, 0, "abc"},
      {R"({"code":200,"data":{"s":"abc"}})", true, 200, ""},
      {R"({"code":200})", true, 200, ""},
      {R"([200,"abc"])", true, 0, ""},
      {R"("just a string")", false, 0, ""},
      {R"({"code":200,"data":"abc"} // comment)", false, 0, ""},
      {"<html>502 Bad Gateway</html>", false, 0, ""},
      {"", false, 0, ""},
  };
  // As the cases show, code is taken only from a JSON number: 200.0 reads as 200, and a string
  // "200" gives 0. auth_string is taken only when data is a string. is_json is false for a bare
  // string, for trailing text after the object and for non-JSON. An array is JSON but yields
  // neither field.
  for (const Case& c : cases) {
    const AuthReply reply = parse_auth_reply(c.body);
    EXPECT_EQ(reply.is_json, c.is_json) << c.body;
    EXPECT_EQ(reply.code, c.code) << c.body;
    EXPECT_EQ(reply.auth_string, c.auth_string) << c.body;
  }
}

// The object case keeps every member but replaces data's value. For input that is not an object,
// the test only requires that the secret does not appear in the result.
TEST(TranscriptionProtocol, TheShownAuthReplyNeverHoldsTheAuthString) {
  EXPECT_EQ(shown_auth_reply(R"({"code":200,"data":"s3cr3t","msg":"ok"})"),
            R"j({"code":200,"data":"(hidden)","msg":"ok"})j");
  EXPECT_EQ(shown_auth_reply(R"({"code":500,"msg":"down"})"), R"({"code":500,"msg":"down"})");
  // Not an object: nothing of it is shown, whatever it holds.
  const std::string shown = shown_auth_reply("s3cr3t and more");
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
  EXPECT_EQ(shown_auth_reply(R"(["s3cr3t"])").find("s3cr3t"), std::string::npos);
}
