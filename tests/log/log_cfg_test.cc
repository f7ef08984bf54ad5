/*
 * Tests how the log configuration reads its profile: each case writes a profile into a LogHome
 * temp folder, builds a Log_Cfg_T, loads it and checks the resulting fields. The cases cover
 * levels and styles given as numbers or names, console_level following level, the maxsize floor,
 * choosing a section, out-of-range values, profiles that cannot be read, and relative profile
 * paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "log/log_cfg.h"
#include "tests/log/log_home.h"
#include "tests/support/child_process.h"

namespace {

// Pairs a profile value with the number the loaded config must hold.
struct NamedCase {
  std::string profile_value;
  int32_t expected;
};

}  // namespace

TEST(LogCfg, LevelReadsAsNumberOrNameAndNonsenseKeepsTheDefault) {
  // Numbers read in C style ("0x3F" is 63, "017" is octal 15); names match regardless of case;
  // nonsense or empty keeps the default 7.
  const NamedCase cases[] = {
      {"detail", 63}, {"7", 7},     {"normal", 15}, {"Medium", 15}, {"0x3F", 63},
      {"017", 15},    {"all", -1},  {"none", 0},    {"0", 0},       {"debug", 63},
      {"nonsense", 7}, {"", 7},
  };
  LogHome home;
  for (const NamedCase& c : cases) {
    // config() rewrites profile.ini on each pass, so no case sees an earlier case's keys.
    const Log_Cfg_T cfg = home.config("level=" + c.profile_value);
    EXPECT_EQ(cfg.level, c.expected) << c.profile_value;
    EXPECT_EQ(cfg.console_level, c.expected) << "console_level follows " << c.profile_value;
  }
}

TEST(LogCfg, StyleReadsAsNumberOrName) {
  // "none" gives 256, above the full style 255, which "junk" keeps as the default.
  const NamedCase cases[] = {
      {"short", 61}, {"simple", 61}, {"long", 126}, {"NORMAL", 126}, {"full", 255},
      {"none", 256}, {"0x3d", 61},   {"junk", 255},
  };
  LogHome home;
  for (const NamedCase& c : cases) {
    EXPECT_EQ(home.config("style=" + c.profile_value).style, c.expected) << c.profile_value;
  }
}

TEST(LogCfg, ConsoleLevelFollowsLevelOnlyWhenNotGivenItself) {
  LogHome home;
  // An explicit console_level wins over level; alone, it leaves level at its default 7.
  const Log_Cfg_T both = home.config("level=detail\nconsole_level=low");
  EXPECT_EQ(both.level, 63);
  EXPECT_EQ(both.console_level, 7);
  const Log_Cfg_T console_only = home.config("console_level=all");
  EXPECT_EQ(console_only.level, 7);
  EXPECT_EQ(console_only.console_level, -1);
}

TEST(LogCfg, MaxsizeHasAFloorOf81920) {
  // Values below the floor, zero and negatives included, are raised to 81920; 0x20000 is 131072
  // and passes unchanged.
  const NamedCase cases[] = {
      {"1000", 81920}, {"0", 81920}, {"-5", 81920}, {"0x20000", 131072}, {"junk", 3145728},
  };
  LogHome home;
  for (const NamedCase& c : cases) {
    EXPECT_EQ(home.config("maxsize=" + c.profile_value).maxsize, c.expected)
        << c.profile_value;
  }
}

TEST(LogCfg, ReadsEveryKeyOfItsSectionOnly) {
  LogHome home;
  // "[Logger]" and "  MaxCount = 0" show that section and key names match without regard to case
  // and padding; [other] and [later] must not leak into the default section.
  home.write("profile.ini",
             "[other]\nmaxcount=9\n"
             "[Logger]\n"
             "; a comment\n"
             "  MaxCount = 0\n"
             "output=0x3\nsubjects=010\noverwrite=1\nflush=2\nhead=0\nmode=2\n"
             "locale=C\ntitle=Renamed Log\nfile=/tmp/elsewhere.log\ncharset=2\n"
             "include= usb; hid ,,  cdc \nexclude=noise\n"
             "[later]\nmaxcount=7\n");
  Log_Cfg_T cfg("a.log", "A");
  cfg.load("", home.path("profile.ini"));
  EXPECT_EQ(cfg.maxcount, 0);
  EXPECT_EQ(cfg.output, 3);
  // "010" is octal, so 8.
  EXPECT_EQ(cfg.subjects, 8);
  EXPECT_TRUE(cfg.overwrite);
  EXPECT_TRUE(cfg.flush);
  EXPECT_FALSE(cfg.head);
  EXPECT_EQ(cfg.mode, 2);
  EXPECT_EQ(cfg.locale, "C");
  EXPECT_EQ(cfg.title, "Renamed Log");
  EXPECT_EQ(cfg.file, "/tmp/elsewhere.log");
  EXPECT_EQ(cfg.charset, 2);
  // Items split on ';' and ',', trimmed, with empty items dropped.
  EXPECT_EQ(cfg.include, (std::vector<std::string>{"usb", "hid", "cdc"}));
  EXPECT_EQ(cfg.exclude, (std::vector<std::string>{"noise"}));

  Log_Cfg_T other("a.log", "A");
  // A named section replaces the default and is kept in section.
  other.load("later", home.path("profile.ini"));
  EXPECT_EQ(other.section, "later");
  EXPECT_EQ(other.maxcount, 7);
}

TEST(LogCfg, OutOfRangeCharsetAndModeAreIgnored) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("charset=3\nmode=7");
  EXPECT_EQ(cfg.charset, 0);
  EXPECT_EQ(cfg.mode, 0);
}

// A FIFO as profile is not waited on: nobody may ever write to it.
TEST(LogCfg, MissingOrUnreadableProfileLeavesTheDefaults) {
  LogHome home;
  mkdir(home.path("a_folder.ini").c_str(), 0700);
  mkfifo(home.path("fifo.ini").c_str(), 0600);
  for (const std::string& profile :
       {home.path("missing.ini"), home.path("a_folder.ini"), home.path("fifo.ini")}) {
    Log_Cfg_T cfg("a.log", "A");
    cfg.load("", profile);
    EXPECT_EQ(cfg.file, "a.log");
    EXPECT_EQ(cfg.maxsize, 3145728);
    EXPECT_EQ(cfg.maxcount, 2);
    EXPECT_EQ(cfg.output, 1);
    EXPECT_EQ(cfg.level, 7);
    EXPECT_EQ(cfg.style, 255);
    EXPECT_TRUE(cfg.head);
  }
}

TEST(LogCfg, RelativeProfileIsReadBesideTheProgram) {
  const std::string name = "log_cfg_test_" + std::to_string(getpid()) + ".ini";
  // The pid in the name keeps parallel runs from sharing one file beside the binary.
  const std::string beside = bin_path(name);
  { std::ofstream(beside) << "[logger]\nlevel=detail\n"; }
  Log_Cfg_T cfg("a.log", "A");
  cfg.load("", name);
  std::remove(beside.c_str());
  // profile holds the resolved path, not the relative name.
  EXPECT_EQ(cfg.profile, beside);
  EXPECT_EQ(cfg.level, 63);
}
