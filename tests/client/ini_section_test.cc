// The service's settings.ini edited in place: only the keys set change.
#include "client/gui/ini_section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_folder.h"

TEST(IniSection, OnlyTheKeysSetChangeAndAMissingSectionIsAdded) {
  TempFolder home;
  const std::string path = home.path() + "/settings.ini";
  std::ofstream(path) << "; the service's settings\n"
                         "[audio]\n"
                         "capture_device = plughw:1,0\n"
                         "\n"
                         "[transcription]\n"
                         "server_host=old.example\n"
                         "lang = cn\n"
                         "\n"
                         "[voice]\n"
                         "appid = 7e31c0a4\n";
  std::string error;
  // Sets one key that exists and one that does not, both in the middle section.
  ASSERT_TRUE(set_ini_keys(path, "transcription", {{"server_host", "asr.local"}, {"server_port", "2700"}},
                           &error))
      << error;
  // The changed key is rewritten in place as key = value, and the new key goes after the section's
  // last key and before its blank line. The comment and the other sections stay byte for byte.
  EXPECT_EQ(read_file(path),
            "; the service's settings\n"
            "[audio]\n"
            "capture_device = plughw:1,0\n"
            "\n"
            "[transcription]\n"
            "server_host = asr.local\n"
            "lang = cn\n"
            "server_port = 2700\n"
            "\n"
            "[voice]\n"
            "appid = 7e31c0a4\n");
  EXPECT_EQ(ini_value(path, "transcription", "server_port"), "2700");
  // A key that exists only in another section reads as empty.
  EXPECT_EQ(ini_value(path, "audio", "server_port"), "");

  const std::string fresh = home.path() + "/new.ini";
  // A missing file is made holding only the section and its key.
  ASSERT_TRUE(set_ini_keys(fresh, "transcription", {{"auth_port", "80"}}, &error)) << error;
  EXPECT_EQ(read_file(fresh), "[transcription]\nauth_port = 80\n");
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  // Only the owner may read or write the made file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(IniSection, ALinkInPlaceOfTheFileIsReplacedNotWrittenThrough) {
  TempFolder home;
  const std::string target = home.path() + "/elsewhere";
  std::ofstream(target) << "keep\n";
  const std::string path = home.path() + "/settings.ini";
  // settings.ini is made a symbolic link to another file.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  std::string error;
  ASSERT_TRUE(set_ini_keys(path, "transcription", {{"server_port", "1"}}, &error)) << error;
  EXPECT_EQ(read_file(target), "keep\n");
  // path now holds only the new section while the target keeps its text, so the link was replaced
  // rather than written through.
  EXPECT_EQ(read_file(path), "[transcription]\nserver_port = 1\n");
}
