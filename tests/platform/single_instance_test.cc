#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/linux/backends.h"
#include "tests/platform/runtime_folders.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr auto kTaken = platform::InstanceLock::kTaken;
constexpr auto kHeldElsewhere = platform::InstanceLock::kHeldElsewhere;
constexpr auto kUnavailable = platform::InstanceLock::kUnavailable;

unsigned stat_mode(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(SingleInstance, SecondHolderOfTheSameNameIsRefused) {
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(platform::acquire_single_instance("ZelpraTestInstance"), kTaken);
  // flock locks belong to an open file: a second open, even in this
  // process, is refused like another process would be.
  EXPECT_EQ(platform::acquire_single_instance("ZelpraTestInstance"), kHeldElsewhere);
  EXPECT_EQ(platform::acquire_single_instance("ZelpraOtherInstance"), kTaken);
  unsetenv("XDG_RUNTIME_DIR");
}

// The lock is taken once; a second holder of the name is refused, as
// another process would be.
void expect_guard_holds(const std::string& what) {
  EXPECT_EQ(platform::acquire_single_instance("ZelpraGuarded"), kTaken) << what;
  EXPECT_EQ(platform::acquire_single_instance("ZelpraGuarded"), kHeldElsewhere) << what;
}

TEST(SingleInstance, WithoutAUsableSessionFolderTheGuardHoldsInAPrivateOne) {
  enum Session { kUnset, kMissing, kRelative, kOpenToOthers, kLinkToPrivate };
  const struct {
    const char* what;
    Session session;
  } cases[] = {
      {"unset", kUnset},
      {"missing", kMissing},
      {"relative", kRelative},
      {"writable by others", kOpenToOthers},
      {"a link to a private folder", kLinkToPrivate},
  };
  for (const auto& c : cases) {
    RuntimeFolders folders;
    const std::string session = folders.base() + "/session", own = folders.base() + "/own";
    if (c.session == kOpenToOthers) {
      mkdir(session.c_str(), 0700);
      chmod(session.c_str(), 0777);
    }
    if (c.session == kLinkToPrivate) {
      mkdir(own.c_str(), 0700);
      symlink(own.c_str(), session.c_str());
    }
    if (c.session != kUnset) {
      setenv("XDG_RUNTIME_DIR", c.session == kRelative ? "run/user" : session.c_str(), 1);
    }
    EXPECT_EQ(platform::runtime_folder(), folders.temporary_choice()) << c.what;
    EXPECT_EQ(stat_mode(folders.temporary_choice()) & 0777, 0700u) << c.what;
    expect_guard_holds(c.what);
  }
}

// Someone has put something under our name in the shared temporary folder
// first: it is left as it is, and the lock goes to the user's cache folder.
TEST(SingleInstance, ATakenNameInTheTemporaryFolderIsPassedOver) {
  enum Planted { kLinkToPrivate, kOpenToOthers, kFile };
  const struct {
    const char* what;
    Planted planted;
  } cases[] = {
      {"a link to a private folder", kLinkToPrivate},
      {"a folder writable by others", kOpenToOthers},
      {"a file", kFile},
  };
  for (const auto& c : cases) {
    RuntimeFolders folders;
    const std::string taken = folders.temporary_choice(), target = folders.base() + "/target";
    if (c.planted == kLinkToPrivate) {
      mkdir(target.c_str(), 0700);
      symlink(target.c_str(), taken.c_str());
    }
    if (c.planted == kOpenToOthers) {
      mkdir(taken.c_str(), 0700);
      chmod(taken.c_str(), 0777);
    }
    if (c.planted == kFile) close(open(taken.c_str(), O_CREAT | O_WRONLY, 0600));

    EXPECT_EQ(platform::runtime_folder(), folders.cache_choice()) << c.what;
    expect_guard_holds(c.what);
    EXPECT_FALSE(file_exists(target + "/ZelpraGuarded.lock")) << c.what;
    EXPECT_FALSE(file_exists(taken + "/ZelpraGuarded.lock")) << c.what;
  }
}

TEST(SingleInstance, AFolderOfAnotherUserUnderOurNameIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes root";
  RuntimeFolders folders;
  const std::string taken = folders.temporary_choice();
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  EXPECT_EQ(platform::runtime_folder(), folders.cache_choice());
  expect_guard_holds("another user's folder");
}

// With every choice taken there is no lock file at all rather than one in
// a shared place, and the lock is unavailable: a second instance could not
// be told apart from the first.
TEST(SingleInstance, WithNoPrivateFolderNoLockFileIsMadeAnywhere) {
  RuntimeFolders folders;
  symlink("/", folders.temporary_choice().c_str());
  symlink("/", folders.cache_choice().c_str());
  EXPECT_EQ(platform::runtime_folder(), "");
  EXPECT_EQ(platform::acquire_single_instance("ZelpraNowhere"), kUnavailable);
  EXPECT_FALSE(file_exists("/ZelpraNowhere.lock"));
}

TEST(Folders, DataFolderFollowsXdgAndModuleDirectoryEndsWithSlash) {
  setenv("XDG_DATA_HOME", "/some/where/", 1);
  EXPECT_EQ(platform::app_data_folder(), "/some/where");
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(platform::app_data_folder(), "/home/tester/.local/share");
  unsetenv("XDG_DATA_HOME");

  const std::string dir = platform::module_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(platform::module_path().rfind(dir, 0), 0u);
}

TEST(Folders, MakeFolderPathCreatesMissingLevels) {
  TempFolder base;
  const std::string deep = base.path() + "/a/b/c";
  EXPECT_FALSE(platform::folder_exists(deep));
  EXPECT_TRUE(platform::make_folder_path(deep));
  EXPECT_TRUE(platform::folder_exists(deep));
  EXPECT_FALSE(platform::make_folder(deep));  // already there
}
