// Talk folders: one per recording, never reused.
#include "client/core/talk_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "client/core/service_log.h"
#include "tests/support/temp_folder.h"

namespace {

// A fixed local time that includes seconds. tm_mon counts from 0, and tm_isdst -1 lets mktime
// decide daylight saving, so the fields come back as set.
std::time_t noon() {
  std::tm parts{};
  parts.tm_year = 2025 - 1900;
  parts.tm_mon = 2;
  parts.tm_mday = 14;
  parts.tm_hour = 9;
  parts.tm_min = 30;
  parts.tm_sec = 12;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// Uses lstat, so a symbolic link to a folder does not count as a folder.
bool is_folder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST(TalkFolders, EachStartGetsAFolderOfItsOwnEvenWithinOneMinute) {
  TempFolder home;
  const std::string root = home.path() + "/Documents/Talks";
  std::string error;
  const std::string first = make_talk_folder(root, noon(), &error);
  EXPECT_EQ(first, root + "/2025-03-14 09.30") << error;
  // Folder names stop at the minute, so a start 20 s later finds the same name taken and gets "
  // (2)" added.
  EXPECT_EQ(make_talk_folder(root, noon() + 20, &error), root + "/2025-03-14 09.30 (2)");
  // An empty folder left by an earlier start is not reused either.
  mkdir((root + "/2025-03-14 09.30 (3)").c_str(), 0700);
  // Names (2) and (3) are now both on disk, so the next free number is 4.
  EXPECT_EQ(make_talk_folder(root, noon(), &error), root + "/2025-03-14 09.30 (4)");
  EXPECT_TRUE(is_folder(first));
}

TEST(TalkFolders, ARootThatCannotBeAFolderIsRefusedWithTheReason) {
  TempFolder home;
  std::ofstream(home.path() + "/file") << "x";
  struct Case {
    std::string root;
    std::string reason;
  };
  const Case cases[] = {
      {home.path() + "/file/Talks", "Not a directory"},
      {home.path() + "/file", "is not a folder"},
      {"relative/Talks", "absolute"},
      {"", "absolute"},
  };
  for (const Case& c : cases) {
    std::string error;
    // A refused root gives an empty path, and the error holds the reason. That is the system's
    // text for a path through a file, or a note that the root must be absolute.
    EXPECT_EQ(make_talk_folder(c.root, noon(), &error), "") << c.root;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.root << ": " << error;
  }
}

TEST(ServiceLog, TheLastOpenFailureGivesTheSystemsReason) {
  TempFolder home;
  const std::string log = home.path() + "/zel_pra_manager.log";
  EXPECT_EQ(last_open_failure(log), "") << "no log";
  std::ofstream(log) << "[09:14:03 162][ERR] open_file error:1 exit(119): Permission denied\n"
                     << "[09:14:04 162][INF] something else\n"
                     << "[09:15:03 162][ERR] open_file error:1 exit(119): No such file or directory\n"
                     << "[09:15:03 163][INF] after\n";
  // The reason comes from the last open_file error line, after its final ": ". An absent log gives
  // an empty string, and so does a path that is a symbolic link.
  EXPECT_EQ(last_open_failure(log), "No such file or directory");
  symlink(log.c_str(), (home.path() + "/link.log").c_str());
  EXPECT_EQ(last_open_failure(home.path() + "/link.log"), "") << "a link is not followed";
}
