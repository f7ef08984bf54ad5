#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/folders.h"
#include "platform/linux/backends.h"
#include "tests/support/temp_folder.h"

TEST(SingleInstance, SecondHolderOfTheSameNameIsRefused) {
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_TRUE(platform::acquire_single_instance("ZelpraTestInstance"));
  // flock locks belong to an open file: a second open, even in this
  // process, is refused like another process would be.
  EXPECT_FALSE(platform::acquire_single_instance("ZelpraTestInstance"));
  EXPECT_TRUE(platform::acquire_single_instance("ZelpraOtherInstance"));
  unsetenv("XDG_RUNTIME_DIR");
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
