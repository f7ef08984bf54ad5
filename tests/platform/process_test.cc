#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/backends.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

using platform::split_command_line;

TEST(SplitCommandLine, SplitsAtBlanksAndKeepsQuotedTextTogether) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb ", {"prog", "a", "b"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog \"\"", {"prog", ""}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog $(rm -rf x);ls |cat", {"prog", "$(rm", "-rf", "x);ls", "|cat"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

TEST(RunCommand, WaitsOrReturnsTheProcessIdAndReportsFailure) {
  TempFolder folder;
  const std::string marker = folder.path() + "/made";
  EXPECT_EQ(platform::run_command("touch " + marker, true), 0);
  EXPECT_TRUE(file_exists(marker));

  const int pid = platform::run_command("sleep 5", false);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);

  EXPECT_EQ(platform::run_command("/no/such/program", true), -1);
  EXPECT_EQ(platform::run_command("", false), -1);
}

TEST(RunCommand, NeverHandsTheLineToAShell) {
  // Through a shell the ";" would end the first command and run a second;
  // without one, touch gets it as part of a file name.
  TempFolder folder;
  const std::string made = folder.path() + "/made";
  EXPECT_EQ(platform::run_command("touch " + made + ";touch " + folder.path() + "/second", true), 0);
  EXPECT_TRUE(file_exists(made + ";touch")) << "the name reached touch whole";
  EXPECT_FALSE(file_exists(made)) << "a shell split the line";
  EXPECT_TRUE(file_exists(folder.path() + "/second"));
}

// Ending effect programs by name used to end those of the same user's
// other sessions too.
TEST(EndProgramProcess, EndsThatProcessOnlyWhileItRunsThatProgram) {
  TempFolder folder;
  const std::string copy = folder.path() + "/zelpra_spot_t";
  std::filesystem::copy_file("/bin/sleep", copy);
  const int target = platform::run_command(copy + " 30", false);
  const int twin = platform::run_command(copy + " 30", false);
  const int bystander = platform::run_command("sleep 30", false);
  ASSERT_GT(target, 0);
  ASSERT_GT(twin, 0);
  ASSERT_GT(bystander, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_FALSE(platform::end_program_process(bystander, copy)) << "another program";
  EXPECT_FALSE(platform::end_program_process(getpid(), copy)) << "this process";
  EXPECT_TRUE(platform::end_program_process(target, copy));
  for (int i = 0; i < 100 && kill(target, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(kill(target, 0), 0);
  EXPECT_FALSE(platform::end_program_process(target, copy)) << "gone";
  EXPECT_EQ(kill(twin, 0), 0) << "the same program, another process";
  EXPECT_EQ(kill(bystander, 0), 0);
  kill(twin, SIGKILL);
  kill(bystander, SIGKILL);
}

TEST(RunCommand, ProgramLearnsWhoStartedIt) {
  TempFolder folder;
  const std::string out = folder.path() + "/parent";
  ASSERT_EQ(platform::run_command("sh -c \"echo $ZELPRA_PARENT_PID > " + out + "\"", true), 0);
  std::ifstream file(out);
  std::string parent;
  std::getline(file, parent);
  EXPECT_EQ(parent, std::to_string(getpid()));
}
