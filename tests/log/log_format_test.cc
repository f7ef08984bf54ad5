#include <gtest/gtest.h>

#include "log/log_escape.h"
#include "log/log_format.h"
#include "log/text_codec.h"

namespace {

LineFacts facts_at_14_03_07_125() {
  LineFacts facts;
  facts.time.tm_year = 126;  // 2026
  facts.time.tm_mon = 11;
  facts.time.tm_mday = 12;
  facts.time.tm_hour = 14;
  facts.time.tm_min = 3;
  facts.time.tm_sec = 7;
  facts.millis = 125;
  facts.process = 0x1f4;
  facts.thread = 0x0a1c;
  return facts;
}

struct LineCase {
  int32_t style;
  int32_t level;
  const char* subject;
  std::string text;
  std::string expected;
};

}  // namespace

TEST(LogFormat, StylePartsAreWrittenInTheirOrder) {
  const LineCase cases[] = {
      {61, 8, "S", "text", "[14:03:07 125][INF][Tx0a1c][S       ] text\n"},
      {126, 8, "S", "text", "[26/12/12-14:03:07 125][INF][Px01f4][Tx0a1c][S       ] text\n"},
      {255, 2, nullptr, "text\n", "[26/12/12-14:03:07 125][ERR][Px01f4][Tx0a1c] text\n"},
      {61, 4, "a_long_subject", "x", "[14:03:07 125][WAN][Tx0a1c][a_long_s] x\n"},
      {4 | 16, 3, nullptr, "odd level\r", "[UNK] odd level\r"},
      {4, 0, nullptr, "critical", "[CRT] critical"},
      {0, 8, "S", "bare", "bare"},
      {256, 8, "S", "bare", "bare"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(build_line(c.style, c.level, c.subject, c.text, facts_at_14_03_07_125()),
              c.expected)
        << "style " << c.style;
  }
}

TEST(LogFormat, OverlongTextIsCutToTheBufferAndKeepsItsLineFeed) {
  const std::string text(200000, 'x');
  const std::string line = build_line(61, 8, nullptr, text, facts_at_14_03_07_125());
  EXPECT_EQ(line.size(), kLogLineBuffer);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(build_line(0, 8, nullptr, text, facts_at_14_03_07_125()).size(), kLogLineBuffer);
}

TEST(LogFormat, Banners) {
  const std::string rule = "=============================================================\n";
  EXPECT_EQ(opening_banner("My Log", "Created", "2026-12-12 14:03:07", "/opt/bin/tursep2", 500,
                           "1.2.3"),
            rule +
                "\tQuorvex log file\n\tSubject:\tMy Log\n\tCreated-Time:\t2026-12-12 14:03:07\n"
                "\tApplication:\t/opt/bin/tursep2\n\tPID: 500 (0x01f4) Version: 1.2.3\n" +
                rule);
  EXPECT_EQ(closing_banner("My Log", "End", "2026-12-12 14:03:07", 500),
            rule + "\tMy Log End-Time: 2026-12-12 14:03:07\n\tPID: 500 (0x01f4)\n" + rule);
  EXPECT_EQ(backup_time_text(facts_at_14_03_07_125().time), "2026-12-12_14-03-07");
}

TEST(TextCodec, Utf16AndWideText) {
  EXPECT_EQ(utf8_to_utf16le("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"),
            std::string("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE\n\0", 12));
  EXPECT_EQ(utf8_to_utf16le("\xFFz"), std::string("\xFD\xFFz\0", 4));
  EXPECT_EQ(wide_to_utf8(L"a\u00e9\u20ac\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// A path from a client could hold a line end and a forged line, a NUL that
// cut the rest of the line off, or a terminal's control sequence.
TEST(LogEscape, ControlBytesCannotEndCutOrForgeALine) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"/talks/monday\n[INF] forged", "/talks/monday\\n[INF] forged"},
      {std::string("a\0b\r\t\x7f\x1b", 7), "a\\x00b\\r\\t\\x7F\\x1B"},
      {"C:\\talk", "C:\\\\talk"},
      {"Vortr\xC3\xA4ge \xE2\x82\xAC \xF0\x9F\x98\x80", "Vortr\xC3\xA4ge \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // C1 controls (a terminal's CSI), stray, cut or overlong sequences
      // and surrogates are no characters to show.
      {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},
      {"caf\xE9 \xC3", "caf\\xE9 \\xC3"},
      {"\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80",
       "\\xC0\\xAF \\xE0\\x80\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_escaped(c.text), c.expected) << c.expected;
}

// Every line is finished in one place: escaped once, capped, ended by one
// line feed, so that no caller can forget and none can flood a line.
TEST(LogEscape, FinishedLinesAreEscapedCappedAndEndedOnce) {
  const std::string long_text = std::string(kMaxLogLineBytes - 1, 'a') + "\n" + "tail";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"usb arrival", "usb arrival\n"},
      {"usb arrival\n", "usb arrival\n"},
      {"", "\n"},
      {"a\n\n", "a\\n\n"},
      {"firmware update: checking the package /x\n[ERR] forged",
       "firmware update: checking the package /x\\n[ERR] forged\n"},
      // The escape of the line end would not fit whole: the line stops
      // before it.
      {long_text, std::string(kMaxLogLineBytes - 1, 'a') + "...(" +
                      std::to_string(long_text.size()) + " bytes)\n"},
      {std::string(100000, 'x'),
       std::string(kMaxLogLineBytes, 'x') + "...(100000 bytes)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finished_log_line(c.text), c.expected) << c.text.substr(0, 40);
  }
}
