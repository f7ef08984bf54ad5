/*
 * Checks the process-wide logger. log_instance() is null until the first log_instance_open. A
 * later open returns 0 but keeps the first logger and its file, never creating the second. A
 * relative file name is placed beside the executable, which the test then removes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "log/log_instance.h"
#include "tests/log/log_home.h"
#include "tests/support/child_process.h"

TEST(LogInstance, FirstOpenWinsAndARelativeFileLandsBesideTheProgram) {
  LogHome home;
  const std::string name = "log_instance_test_" + std::to_string(getpid()) + ".log";
  Log_Cfg_T first(name, "First");
  first.style = 0;
  first.head = false;
  EXPECT_EQ(log_instance(), nullptr);
  EXPECT_EQ(log_instance_open(first), 0);
  Log_Impl_T* logger = log_instance();
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(log_instance_open(Log_Cfg_T(home.path("second.log"), "Second")), 0);
  EXPECT_EQ(log_instance(), logger);

  logger->log_msg(2, "to the first file\n");
  logger->close();
  const std::string beside = bin_path(name);
  const std::string text = read_file(beside);
  std::remove(beside.c_str());
  EXPECT_EQ(text, "to the first file\n");
  EXPECT_FALSE(file_exists(home.path("second.log")));
}
