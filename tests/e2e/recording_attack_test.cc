// Recording paths a hostile client could send to make the service write a
// file of the user's other than the recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/recording_support.h"

namespace {

// "victim.txt%00" decoded to a path that the system cut at the NUL, and a
// link planted as audio.mp3 was followed: both overwrote victim.txt.
TEST_F(Recording, PathsThatWouldReachAnotherFileAreRefused) {
  // A finished recording first: its length must not show afterwards.
  Folder earlier(rig_, "earlier");
  ASSERT_TRUE(start_recording(earlier));
  wait(std::chrono::milliseconds(1000));
  ASSERT_GT(stop_recording(), 500);

  const std::string victim = rig_.home().path() + "/victim.txt";
  std::ofstream(victim) << "precious";
  Folder linked(rig_, "linked talk");
  ASSERT_EQ(symlink(victim.c_str(), linked.mp3().c_str()), 0);
  struct Case {
    const char* what;
    std::string data_path;
    const char* logged;
  };
  const Case cases[] = {
      {"a NUL", victim + "%00", "the data_path is not a usable path"},
      {"a NUL before the end", rig_.home().path() + "%00/my%20talk",
       "the data_path is not a usable path"},
      {"a link as audio.mp3", linked.encoded, "open_file error:1 exit(119): a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.request("start_recorder", record_request(c.data_path));
    ASSERT_TRUE(rig_.expect("start_recorder"));
    EXPECT_EQ(number(rig_.expect("stop_recorder"), "recordLength"), 0);
    EXPECT_EQ(rec_time(rig_), 0);
    EXPECT_NE(service_log(rig_).find(c.logged), std::string::npos);
  }
  wait(std::chrono::milliseconds(500));
  EXPECT_EQ(read_file(victim), "precious");
}

}  // namespace
