/*
 * Tests size-based rotation and the backup helpers. Loggers write numbered 1000-byte lines against
 * a small maxsize. The tests then read the backups (oldest first) and the current file, and check
 * that banners frame each file and that the joined line numbers come out whole and in order.
 * Backups carry a time stamp and, within one second, a three-digit suffix. Pruning removes the
 * oldest to honour maxcount, and copying refuses any destination that already exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <set>

#include "log/log_backups.h"
#include "log/log_file.h"
#include "log/log_impl.h"
#include "log/log_sink.h"
#include "tests/log/log_home.h"

namespace {

const std::string kRule = "=============================================================\n";

// Each line is a little over 1000 bytes with its prefix, so roughly 80 fit under the 81920-byte
// limit.
std::string numbered(int i) { return "line " + std::to_string(i) + " " + std::string(1000, 'z'); }

// Every "line N" of `text`, in the order written.
std::vector<int> line_numbers(const std::string& text) {
  std::vector<int> numbers;
  // The run of z is anchored at the line's end, so a cut line is not counted.
  const std::regex line("\\] line (\\d+) z{1000}$");
  for (const std::string& l : lines_of(text)) {
    std::smatch m;
    if (std::regex_search(l, m, line)) numbers.push_back(std::stoi(m[1]));
  }
  return numbers;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// The size check comes first, because the offset subtraction would underflow on a shorter text.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(LogRotation, SmallLimitRotatesIntoATimeStampedBackupWithBanners) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("maxsize=1000\nmaxcount=0\nstyle=short");
  // A maxsize below the minimum is raised to 81920, as this shows. maxcount=0 keeps every backup.
  ASSERT_EQ(cfg.maxsize, 81920);
  Log_Impl_T logger;
  ASSERT_EQ(logger.open(cfg), 0);
  // About 100 KB against an 81920-byte limit makes exactly one rotation.
  for (int i = 0; i < 100; ++i) logger.log_msg(kLogError, numbered(i));
  logger.close();

  const std::vector<std::string> backups = list_backups(cfg.file);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      backups[0], std::regex(home.path("log/app_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log"))))
      << backups[0];
  const std::string backup = read_file(backups[0]);
  const std::string current = read_file(cfg.file);
  // The backup opens with the Created banner and closes with Continue-Time and a rule. The current
  // file opens with Continued-Time instead.
  EXPECT_TRUE(starts_with(backup, kRule + "\tQuorvex log file\n\tSubject:\tTest Log\n\tCreated-Time:"));
  EXPECT_NE(backup.find(kRule + "\tTest Log Continue-Time: "), std::string::npos);
  EXPECT_TRUE(ends_with(backup, kRule)) << "the closing banner is the backup's end";
  EXPECT_TRUE(starts_with(current, kRule + "\tQuorvex log file\n\tSubject:\tTest Log\n\tContinued-Time:"));

  // Backup lines followed by current lines must give 0 to 99 exactly, so no line is lost or
  // repeated across the rotation.
  std::vector<int> all = line_numbers(backup);
  const std::vector<int> rest = line_numbers(current);
  EXPECT_FALSE(rest.empty());
  all.insert(all.end(), rest.begin(), rest.end());
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(all, expected);
}

// With overwrite=1 the full file is emptied instead of backed up. The last line survives, but the
// earliest lines are gone.
TEST(LogRotation, OverwriteEmptiesTheFileWithoutBackup) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("maxsize=1000\noverwrite=1\nstyle=short");
  Log_Impl_T logger;
  ASSERT_EQ(logger.open(cfg), 0);
  for (int i = 0; i < 100; ++i) logger.log_msg(kLogError, numbered(i));
  logger.close();
  EXPECT_TRUE(list_backups(cfg.file).empty());
  const std::string current = read_file(cfg.file);
  EXPECT_TRUE(starts_with(current, kRule + "\tQuorvex log file\n\tSubject:\tTest Log\n\tContinued-Time:"));
  const std::vector<int> rest = line_numbers(current);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), 99);
  EXPECT_GT(rest.front(), 0);
}

// Two backups exist; the next rotation makes a third. Which remain depends
// on `maxcount`: the oldest go until the new one makes `maxcount`, so the
// newest stay. Files that only look like backups are not touched.
TEST(LogRotation, PruningDeletesTheOldestBackups) {
  struct Case {
    std::string maxcount;
    std::set<std::string> old_backups_left;
  } cases[] = {
      {"0", {"app_2020-01-01_00-00-00.log", "app_2021-01-01_00-00-00.log"}},
      {"1", {}},
      {"2", {"app_2021-01-01_00-00-00.log"}},
      {"3", {"app_2020-01-01_00-00-00.log", "app_2021-01-01_00-00-00.log"}},
  };
  for (const Case& c : cases) {
    LogHome home;
    mkdir(home.path("log").c_str(), 0700);
    home.write("log/app_2021-01-01_00-00-00.log", "older\n");
    home.write("log/app_2020-01-01_00-00-00.log", "oldest\n");
    home.write("log/other_2019-01-01_00-00-00.log", "another log's backup\n");
    home.write("log/app_notes.log", "the user's own file\n");
    home.write("log/app.log", std::string(81000, '.') + "\n");
    const Log_Cfg_T cfg = home.config("maxsize=81920\nmaxcount=" + c.maxcount);
    Log_Impl_T logger;
    ASSERT_EQ(logger.open(cfg), 0);
    logger.log_msg(kLogError, numbered(0));  // over the limit: rotates first
    logger.close();

    std::set<std::string> old_left;
    int new_backups = 0;
    // Only names of this log's backup form are listed. The other log's backup and app_notes are
    // checked separately to show they stay.
    for (const std::string& path : list_backups(cfg.file)) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (name == "app_2020-01-01_00-00-00.log" || name == "app_2021-01-01_00-00-00.log") {
        old_left.insert(name);
      } else {
        ++new_backups;
      }
    }
    EXPECT_EQ(old_left, c.old_backups_left) << "maxcount " << c.maxcount;
    EXPECT_EQ(new_backups, 1) << "maxcount " << c.maxcount;
    EXPECT_TRUE(file_exists(home.path("log/other_2019-01-01_00-00-00.log")));
    EXPECT_TRUE(file_exists(home.path("log/app_notes.log")));
  }
}

// Lines of 1000 bytes against the smallest limit rotate about every 80
// lines, several times within a second: every backup used to bear the same
// name, and each rotation wrote over the one before.
TEST(LogRotation, RotationsWithinOneSecondKeepEveryBackup) {
  const int count = 250;  // three rotations
  struct Case {
    std::string maxcount;
    size_t backups;  // 0: one for every rotation
  } cases[] = {{"0", 0}, {"2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("maxcount " + c.maxcount);
    LogHome home;
    const Log_Cfg_T cfg = home.config("maxsize=81920\nstyle=short\nmaxcount=" + c.maxcount);
    Log_Impl_T logger;
    ASSERT_EQ(logger.open(cfg), 0);
    for (int i = 0; i < count; ++i) logger.log_msg(kLogError, numbered(i));
    logger.close();

    std::vector<std::string> files = list_backups(cfg.file);  // oldest first
    if (c.backups > 0) {
      EXPECT_EQ(files.size(), c.backups);
    }
    EXPECT_GE(files.size(), 2u);
    files.push_back(cfg.file);
    // The lines kept are the newest, each once and in order; without
    // pruning, all of them.
    std::vector<int> kept;
    for (const std::string& file : files) {
      const std::vector<int> numbers = line_numbers(read_file(file));
      kept.insert(kept.end(), numbers.begin(), numbers.end());
    }
    // The expected numbers are the newest ones ending at 249. If 170 lines were kept, they are 80
    // to 249. Without pruning the count is all 250.
    std::vector<int> newest(c.backups > 0 ? kept.size() : count);
    for (size_t i = 0; i < newest.size(); ++i) newest[i] = count - int(newest.size()) + int(i);
    EXPECT_EQ(kept, newest);
  }
}

// Each backup sorts after those made before it, also when pruning has
// freed an earlier name of the same second; pruning goes by that order.
TEST(LogBackups, BackupsOfOneSecondTakeSuffixesThatKeepTheirOrder) {
  LogHome home;
  const std::string file = home.path("app.log");
  const std::string second = "2026-01-02_03-04-05";
  const auto back_up = [&](const std::string& text, const std::string& time) {
    home.write("app.log", text);
    return back_up_log_file(file, time);
  };
  // Three backups in one second get the plain name, then _001, then _002.
  for (const char* text : {"first", "second", "third"}) ASSERT_EQ(back_up(text, second), 0);
  EXPECT_EQ(backup_name(file, second), home.path("app_" + second + ".log"));
  EXPECT_EQ(backup_name(file, second, 1), home.path("app_" + second + "_001.log"));
  const std::vector<std::string> three = {backup_name(file, second),
                                          backup_name(file, second, 1),
                                          backup_name(file, second, 2)};
  ASSERT_EQ(list_backups(file), three);
  EXPECT_EQ(read_file(three[0]), "first");
  EXPECT_EQ(read_file(three[2]), "third");

  // Keeping 2 leaves one backup, the newest (_002), so the next backup brings the count to two.
  prune_backups(file, 2);
  // The freed plain name and _001 are not reused. The fourth backup takes _003, after the highest
  // remaining suffix, so it sorts after it.
  ASSERT_EQ(back_up("fourth", second), 0);
  ASSERT_EQ(back_up("fifth", "2026-01-02_03-04-06"), 0);
  EXPECT_EQ(list_backups(file),
            (std::vector<std::string>{three[2], backup_name(file, second, 3),
                                      backup_name(file, "2026-01-02_03-04-06")}));
  EXPECT_EQ(read_file(backup_name(file, second, 3)), "fourth");
}

// copy_log_file returns EEXIST when the destination exists, whether it is a symlink or a plain
// file, and leaves the file behind it unchanged.
TEST(LogBackups, ABackupIsNeverWrittenThroughWhatIsThere) {
  LogHome home;
  home.write("app.log", "log text");
  home.write("victim", "precious");
  const std::string link = home.path("app_2026-01-02_03-04-05.log");
  ASSERT_EQ(symlink(home.path("victim").c_str(), link.c_str()), 0);
  EXPECT_EQ(copy_log_file(home.path("app.log"), link), EEXIST);
  EXPECT_EQ(copy_log_file(home.path("app.log"), home.path("victim")), EEXIST);
  EXPECT_EQ(read_file(home.path("victim")), "precious");
}
