#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "log/log_backups.h"
#include "log/log_impl.h"
#include "log/log_sink.h"
#include "tests/log/log_home.h"

namespace {

const std::string kRule = "=============================================================\n";

std::string numbered(int i) { return "line " + std::to_string(i) + " " + std::string(1000, 'z'); }

// Every "line N" of `text`, in the order written.
std::vector<int> line_numbers(const std::string& text) {
  std::vector<int> numbers;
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

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(LogRotation, SmallLimitRotatesIntoATimeStampedBackupWithBanners) {
  LogHome home;
  const Log_Cfg_T cfg = home.config("maxsize=1000\nmaxcount=0\nstyle=short");
  ASSERT_EQ(cfg.maxsize, 81920);
  Log_Impl_T logger;
  ASSERT_EQ(logger.open(cfg), 0);
  for (int i = 0; i < 100; ++i) logger.log_msg(kLogError, numbered(i));
  logger.close();

  const std::vector<std::string> backups = list_backups(cfg.file);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      backups[0], std::regex(home.path("log/app_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log"))))
      << backups[0];
  const std::string backup = read_file(backups[0]);
  const std::string current = read_file(cfg.file);
  EXPECT_TRUE(starts_with(backup, kRule + "\tQuorvex log file\n\tSubject:\tTest Log\n\tCreated-Time:"));
  EXPECT_NE(backup.find(kRule + "\tTest Log Continue-Time: "), std::string::npos);
  EXPECT_TRUE(ends_with(backup, kRule)) << "the closing banner is the backup's end";
  EXPECT_TRUE(starts_with(current, kRule + "\tQuorvex log file\n\tSubject:\tTest Log\n\tContinued-Time:"));

  std::vector<int> all = line_numbers(backup);
  const std::vector<int> rest = line_numbers(current);
  EXPECT_FALSE(rest.empty());
  all.insert(all.end(), rest.begin(), rest.end());
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(all, expected);
}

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
// on `maxcount`: at that many backups the oldest goes, so the newest stay.
TEST(LogRotation, PruningDeletesTheOldestBackup) {
  struct Case {
    std::string maxcount;
    std::set<std::string> old_backups_left;
  } cases[] = {
      {"0", {"app_2020-01-01_00-00-00.log", "app_2021-01-01_00-00-00.log"}},
      {"1", {"app_2021-01-01_00-00-00.log"}},
      {"2", {"app_2021-01-01_00-00-00.log"}},
      {"3", {"app_2020-01-01_00-00-00.log", "app_2021-01-01_00-00-00.log"}},
  };
  for (const Case& c : cases) {
    LogHome home;
    mkdir(home.path("log").c_str(), 0700);
    home.write("log/app_2021-01-01_00-00-00.log", "older\n");
    home.write("log/app_2020-01-01_00-00-00.log", "oldest\n");
    home.write("log/other_2019-01-01_00-00-00.log", "another log's backup\n");
    home.write("log/app.log", std::string(81000, '.') + "\n");
    const Log_Cfg_T cfg = home.config("maxsize=81920\nmaxcount=" + c.maxcount);
    Log_Impl_T logger;
    ASSERT_EQ(logger.open(cfg), 0);
    logger.log_msg(kLogError, numbered(0));  // over the limit: rotates first
    logger.close();

    std::set<std::string> old_left;
    int new_backups = 0;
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
  }
}
