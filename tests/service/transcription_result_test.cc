// An "rtasr_result" too large for one datagram used to be dropped in
// silence: it is cut to what fits, as valid JSON text.
#include "service/transcription_result.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "util/compact_json.h"

namespace {

// Builds the whole line sent to the client for an rtasr_result with `data`, so its size can be
// checked against the datagram limit.
std::string datagram(const Json::Value& data) {
  return compact_json_line(client_message(kOutgoingNames[kOutRtasrResult], data));
}

// Reports whether `text` parses as JSON into `root`; passing nullptr for the errors drops the
// parser's message.
bool parses(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
}

std::string repeated(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

// Checks that `start` is a byte-for-byte prefix of `whole`.
bool is_utf8_start(const std::string& whole, const std::string& start) {
  return whole.compare(0, start.size(), start) == 0;
}

}  // namespace

TEST(TranscriptionResult, IsCutToFitOneDatagramAndStaysValid) {
  // 30000 euro signs make 90000 bytes, well over one datagram.
  const std::string euro = "\xe2\x82\xac";  // three bytes, one character
  std::string euros;
  for (int i = 0; i < 30000; ++i) euros += euro;
  struct Case {
    const char* name;
    std::string result;
    bool object;  // a result object whose text is shortened
  };
  // The first three results parse as objects with a text, and only that text is shortened. The
  // escapes case grows when embedded: each \" (2 bytes) becomes \\\" (4 bytes) inside the data
  // string, so 20000 of them take 80000 bytes. The last three are cut as plain text.
  const Case cases[] = {
      {"a long sentence", R"({"end":9,"start":0,"text":")" + std::string(70000, 'a') + R"("})",
       true},
      {"a sentence of three-byte characters", R"({"end":9,"start":0,"text":")" + euros + R"("})",
       true},
      {"escapes that grow when escaped again", R"({"text":")" + repeated(R"(\")", 20000) + R"("})",
       true},
      {"text that is no JSON", std::string(70000, 'b') + euro, false},
      {"characters to the end", euros + euros, false},
      {"an object without a text", R"({"words":")" + std::string(70000, 'c') + R"("})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool cut = false;
    const Json::Value data = rtasr_result_data(c.result, 4321, &cut);
    EXPECT_TRUE(cut);
    const std::string sent = datagram(data);
    EXPECT_LE(sent.size(), kMaxClientDatagramBytes);
    // The sent line must be within 100 bytes of the limit, so the cut keeps nearly all that fits.
    EXPECT_GT(sent.size(), kMaxClientDatagramBytes - 100) << "as much as fits";
    Json::Value back;
    ASSERT_TRUE(parses(sent, &back));
    EXPECT_EQ(back["data"]["time"].asInt(), 4321);
    const std::string result = back["data"]["result"].asString();
    Json::Value object;
    if (c.object) {
      ASSERT_TRUE(parses(result, &object)) << "the result is still a JSON object";
      Json::Value original;
      ASSERT_TRUE(parses(c.result, &original));
      // For an object, the shortened text must be a prefix of the original text, and "end" must
      // keep its value.
      EXPECT_TRUE(is_utf8_start(original["text"].asString(), object["text"].asString()));
      EXPECT_EQ(object["end"], original["end"]);
    } else {
      EXPECT_TRUE(is_utf8_start(c.result, result));
    }
  }
}

TEST(TranscriptionResult, AResultThatFitsIsPassedOnAsItCame) {
  const std::string result = R"({"end":1200,"start":300,"text":"thank you all"})";
  // `cut` starts true, so the check below shows that the call itself sets it false.
  bool cut = true;
  const Json::Value data = rtasr_result_data(result, 77, &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(data["result"].asString(), result);
  EXPECT_EQ(data["time"].asInt(), 77);
}
