/*
 * Runs two log_writer processes that append 2000 lines each to one file. Every resulting line must
 * be whole, either a banner line or a numbered line with its full 200-character padding. Each
 * writer's numbers must appear once each and in order.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/log/log_home.h"
#include "tests/support/child_process.h"

using namespace std::chrono_literals;

TEST(LogProcesses, TwoProcessesShareOneLogWithoutLosingOrMixingLines) {
  LogHome home;
  const std::string file = home.path("shared/app.log");
  const int count = 2000;
  // Both children get the same XDG_RUNTIME_DIR, inside the test's own folder.
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + home.folder.path()};
  ChildProcess a({bin_path("log_writer"), file, "A", std::to_string(count)}, env);
  ChildProcess b({bin_path("log_writer"), file, "B", std::to_string(count)}, env);
  ASSERT_EQ(a.wait(60s), 0) << a.err();
  ASSERT_EQ(b.wait(60s), 0) << b.err();

  // Every line is a banner line or a whole numbered line; each writer's
  // numbers come once each, in order.
  const std::regex numbered("^\\[[^\\]]+\\]\\[INF\\]\\[Px[0-9a-f]{4,}\\]\\[Tx[0-9a-f]{4,}\\] "
                            "([AB])-(\\d+) x{200}$");
  const std::regex banner("^(=+|\\t.*)$");
  std::map<std::string, int> next = {{"A", 0}, {"B", 0}};
  int created = 0, ended = 0;
  for (const std::string& line : lines_of(read_file(file))) {
    std::smatch m;
    if (std::regex_match(line, m, numbered)) {
      // next[tag] holds the number expected next from that writer, so a lost, repeated or
      // reordered line fails here.
      EXPECT_EQ(std::stoi(m[2]), next[m[1]]++) << line;
    } else {
      ASSERT_TRUE(std::regex_match(line, banner)) << "torn line: " << line.substr(0, 120);
      created += line.find("\tCreated-Time:") == 0;
      ended += line.find("\tShared Log End-Time:") == 0;
    }
  }
  EXPECT_EQ(next["A"], count);
  EXPECT_EQ(next["B"], count);
  // Each writer opens and closes once, so the file holds two Created-Time lines and two End-Time
  // lines.
  EXPECT_EQ(created, 2);
  EXPECT_EQ(ended, 2);
}
