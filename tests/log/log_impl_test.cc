/*
 * Tests the logger implementation end to end. Each case builds a fresh LogHome, opens a Log_Impl_T
 * from profile text, writes through the logger or through the global sink, closes it, and compares
 * the log file (and any echo) with the expected text. The cases cover level masks, UTF-8 output of
 * wide lines, append modes, banners, include and exclude filters, profile reload while running,
 * output bits, the UTF-16 charset, files that cannot be opened and line truncation. Where a sink
 * is installed, install(nullptr, nullptr) clears it before close, so the next case starts with no
 * sink.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "log/log_format.h"
#include "log/log_impl.h"
#include "log/log_line.h"
#include "log/log_sink_slots.h"
#include "log/text_codec.h"
#include "platform/folders.h"
#include "tests/log/log_home.h"

using namespace std::chrono_literals;

namespace {

// The rule line that opens every banner block; a file without it got no banner.
const std::string kRule = "=============================================================\n";

// What the sink echoes, kept in a temporary file.
class Echo {
 public:
  // std::tmpfile gives a read/write file that is removed when closed, so each Echo leaves nothing
  // behind.
  Echo() : file_(std::tmpfile()) {}
  ~Echo() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  // Flushes what the sink wrote and rewinds before reading every byte, so the result holds all
  // echoed text wherever the write position was.
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// Runs one open, write and close cycle and returns the whole file. It reads only after close, so
// the closing banner is included. A failed open is an EXPECT rather than an ASSERT, so the
// callback still runs against the unopened logger.
std::string opened_log(const LogHome& home, const std::string& profile_lines,
                       const std::function<void(Log_Impl_T&)>& write) {
  Log_Impl_T logger;
  const Log_Cfg_T cfg = home.config(profile_lines);
  EXPECT_EQ(logger.open(cfg), 0);
  write(logger);
  logger.close();
  return read_file(cfg.file);
}

}  // namespace

// Each line goes through LogLine and the sink. The echo always gets it, but the file only when the
// level passes the profile's mask. An empty profile masks Info but passes Error and Warning;
// level=normal adds Info; level=all adds Debug but still leaves out the level value 64.
TEST(LogImpl, SinkEchoesEveryLineAndTheFileTakesTheMaskedLevels) {
  struct Case {
    std::string profile;
    int level;
    bool in_file;
  } cases[] = {
      {"", kLogInfo, false},          {"level=normal", kLogInfo, true},
      {"", kLogError, true},          {"", kLogWarning, true},
      {"level=all", kLogDebug, true}, {"level=all", 64, false},
  };
  for (const Case& c : cases) {
    LogHome home;
    Echo echo;
    const std::string file = opened_log(home, c.profile, [&](Log_Impl_T& logger) {
      install_log_sink(logger, echo.file());
      LogLine(c.level) << "usb arrival " << 7;
      log_sink().install(nullptr, nullptr);
    });
    // Labels a failure with its case, for example "level=all level 64".
    SCOPED_TRACE(c.profile + " level " + std::to_string(c.level));
    EXPECT_EQ(echo.text(), "usb arrival 7\n");
    EXPECT_EQ(file.find("usb arrival 7\n") != std::string::npos, c.in_file) << file;
  }
}

// A wide string is converted before output: U+00E9 becomes the bytes C3 A9 in both the echo and
// the file. style=none leaves no banner or prefix, so the file equals the line.
TEST(LogImpl, WideLinesReachTheFileAndTheEchoAsUtf8) {
  LogHome home;
  Echo echo;
  const std::string file = opened_log(home, "style=none", [&](Log_Impl_T& logger) {
    install_log_sink(logger, echo.file());
    log_sink().write(kLogError, std::wstring(L"caf\u00e9\n"));
    log_sink().install(nullptr, nullptr);
  });
  EXPECT_EQ(echo.text(), "caf\xC3\xA9\n");
  EXPECT_EQ(file, "caf\xC3\xA9\n");
}

// Mode 0 appends and first ends an unfinished last line with a newline. Mode 1 appends right after
// the old text. Mode 2 discards it. An empty file starts straight with the banner rule.
TEST(LogImpl, OpeningInAppendTextModeEndsAnUnfinishedLastLine) {
  struct Case {
    std::string mode;
    std::string before;
    std::string expected_start;
  } cases[] = {
      {"0", "partial", "partial\n" + kRule},
      {"0", "done\n", "done\n" + kRule},
      {"0", "", kRule},
      {"1", "partial", "partial" + kRule},
      {"2", "old text", kRule},
  };
  for (const Case& c : cases) {
    LogHome home;
    // The folder must exist before the old content can be placed at the configured log path.
    mkdir(home.path("log").c_str(), 0700);
    home.write("log/app.log", c.before);
    const std::string file = opened_log(home, "mode=" + c.mode, [](Log_Impl_T& logger) {
      logger.log_msg_i(nullptr, kLogError, 16, "line");
    });
    // rfind from position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(file.rfind(c.expected_start, 0), 0u) << "mode " << c.mode << ":\n" << file;
  }
}

// With style=short the file has twelve lines. The opening banner fills the first six, the [ERR]
// line is the eighth, and the closing banner's End-Time and PID lines are the tenth and eleventh.
TEST(LogImpl, BannersOpenAndCloseTheFileUnlessTurnedOff) {
  LogHome home;
  const std::string file = opened_log(home, "style=short", [](Log_Impl_T& logger) {
    logger.log_msg(kLogError, "between");
  });
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 12u) << file;
  EXPECT_EQ(lines[2], "\tSubject:\tTest Log");
  EXPECT_EQ(lines[3].rfind("\tCreated-Time:\t", 0), 0u);
  EXPECT_EQ(lines[4], "\tApplication:\t" + platform::module_path());
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(lines[5].rfind("\tPID: " + pid + " (0x", 0), 0u);
  EXPECT_NE(lines[5].find(std::string(") Version: ") + ZELPRA_VERSION), std::string::npos);
  EXPECT_NE(lines[7].find("[ERR]"), std::string::npos);
  EXPECT_EQ(lines[9].rfind("\tTest Log End-Time: ", 0), 0u);
  EXPECT_EQ(lines[10].rfind("\tPID: " + pid + " (0x", 0), 0u);

  // head=0 and style=none each suppress both banners, so the rule line never appears.
  for (const char* off : {"head=0", "style=none"}) {
    LogHome fresh;
    EXPECT_EQ(opened_log(fresh, off, [](Log_Impl_T& logger) {
                logger.log_msg_i(nullptr, kLogError, 16, "only");
              }).find(kRule),
              std::string::npos)
        << off;
  }
}

// "usb arrival" is kept by its text and "cdc open" matches no include. Subject "hid" is kept, but
// "hid2" is dropped because subjects must be equal, not merely contain the word. Exclude wins over
// include: "usb noise" goes by its text, and subject "noise" drops a line whose text has "usb".
TEST(LogImpl, ExcludeDropsAndIncludeKeepsBySubjectOrText) {
  LogHome home;
  const std::string file =
      opened_log(home, "style=none\ninclude=usb,hid\nexclude=noise", [](Log_Impl_T& logger) {
        logger.log_msg_i(nullptr, kLogError, 16, "usb arrival");
        logger.log_msg_i(nullptr, kLogError, 16, "cdc open");
        logger.log_msg_i("hid", kLogError, 16, "by subject");
        logger.log_msg_i("hid2", kLogError, 16, "subject must be equal");
        logger.log_msg_i(nullptr, kLogError, 16, "usb noise");
        logger.log_msg_i("noise", kLogError, 16, "usb dropped by subject");
      });
  EXPECT_EQ(file, "usb arrival\nby subject\n");
}

TEST(LogImpl, ProfileChangesAreTakenOverWhileRunning) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("style=none\noutput=3");
  // A zero reload interval makes the profile be reread at each line, so the rewrite applies to the
  // very next line.
  Log_Impl_T logger(0ms);
  ASSERT_EQ(logger.open(cfg), 0);
  testing::internal::CaptureStdout();
  logger.log_msg(kLogInfo, "masked before\n");
  // After the rewrite, level=normal lets Info into the file, while console_level=low keeps it off
  // the console. Error still reaches both outputs, because output=3 selects file and console.
  home.rewrite_profile("style=none\noutput=3\nlevel=normal\nconsole_level=low");
  logger.log_msg(kLogInfo, "file only\n");
  logger.log_msg(kLogError, "both\n");
  // stdout is buffered; without the flush the capture could miss "both".
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "both\n");
  logger.close();
  EXPECT_EQ(read_file(cfg.file), "file only\nboth\n");
}

// The service writes its lines through the sink. A raised level used to
// wait for a line that passed the old mask (an error or a warning) before
// the profile was looked at again: information lines alone never got in.
TEST(LogImpl, RaisedLevelTakesEffectWithOnlyInformationLinesWritten) {
  struct Case {
    std::chrono::milliseconds reload_interval;
    std::string expected_file;
  } cases[] = {
      {0ms, "after the change\n"},
      {1h, ""},  // the profile is looked at only every so often
  };
  // With a 0 ms interval the second Info line already sees level=info and reaches the file. With 1
  // h the profile is not reread within the test, so the file stays empty. The echo shows both
  // lines either way.
  for (const Case& c : cases) {
    LogHome home;
    Echo echo;
    const Log_Cfg_T cfg = home.config("style=none");
    Log_Impl_T logger(c.reload_interval);
    ASSERT_EQ(logger.open(cfg), 0);
    install_log_sink(logger, echo.file());
    LogLine(kLogInfo) << "before the change";
    home.rewrite_profile("style=none\nlevel=info");
    LogLine(kLogInfo) << "after the change";
    log_sink().install(nullptr, nullptr);
    logger.close();
    EXPECT_EQ(read_file(cfg.file), c.expected_file) << c.reload_interval.count() << " ms";
    EXPECT_EQ(echo.text(), "before the change\nafter the change\n");
  }
}

// output=10 sends each line to stdout and stderr but not to a file, so the log file is never
// created.
TEST(LogImpl, OutputBitsChooseConsoleAndStandardError) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("style=none\noutput=10");
  Log_Impl_T logger;
  ASSERT_EQ(logger.open(cfg), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger.log_msg(kLogError, "shown\n");
  // fflush(nullptr) flushes every output stream, covering both captures.
  std::fflush(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
  EXPECT_FALSE(file_exists(cfg.file));
}

// charset=2 writes the whole file, banner included, as UTF-16LE. Every code unit takes two bytes,
// so the size is even.
TEST(LogImpl, Charset2WritesUtf16) {
  LogHome home;
  const std::string file = opened_log(home, "charset=2\nstyle=short", [](Log_Impl_T& logger) {
    logger.log_msg(kLogError, "caf\xC3\xA9");
  });
  const std::string tail = utf8_to_utf16le("] caf\xC3\xA9\n");
  EXPECT_EQ(file.rfind(utf8_to_utf16le(kRule + "\tQuorvex log file\n"), 0), 0u);
  EXPECT_NE(file.find(tail), std::string::npos);
  EXPECT_EQ(file.size() % 2, 0u);
}

// A link planted under the log's name would have the log (or, truncating,
// its emptying) land in another file; a FIFO would block the opening.
TEST(LogImpl, FileThatCannotBeOpenedWritesNothingAndGoesOn) {
  LogHome home;
  home.write("blocker", "a file where a folder should be");
  home.write("victim", "precious");
  mkdir(home.path("a_folder.log").c_str(), 0700);
  ASSERT_EQ(symlink(home.path("victim").c_str(), home.path("linked.log").c_str()), 0);
  ASSERT_EQ(mkfifo(home.path("fifo.log").c_str(), 0600), 0);
  // Each unopenable path is tried in both modes: a file where a folder is needed, a folder, a
  // symlink to another file, and a FIFO. open must fail, and later writes and close must still
  // return without touching the other files.
  for (const char* name : {"blocker/log/app.log", "a_folder.log", "linked.log", "fifo.log"}) {
    for (const int32_t mode : {kModeAppendText, kModeTruncateText}) {
      Log_Impl_T logger;
      EXPECT_NE(logger.open(Log_Cfg_T(home.path(name), "Test Log", mode)), 0) << name;
      logger.log_msg(kLogError, "nowhere");
      logger.log_format(kLogError, "%s %d", "still", 1);
      logger.close();
    }
  }
  EXPECT_EQ(read_file(home.path("blocker")), "a file where a folder should be");
  EXPECT_EQ(read_file(home.path("victim")), "precious");
}

// A 100000-byte line is cut below kLogLineBuffer and does not spill into the next line. With
// head=0 there is no banner, so exactly two lines remain.
TEST(LogImpl, FormattedLinesAreCutToTheBuffer) {
  LogHome home;
  const std::string big(100000, 'y');
  const std::string file = opened_log(home, "style=short\nhead=0", [&](Log_Impl_T& logger) {
    logger.log_format(kLogError, "%s", big.c_str());
    logger.log_format(kLogError, "next %d", 2);
  });
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].size(), kLogLineBuffer);
  EXPECT_NE(lines[1].find("] next 2"), std::string::npos);
}
