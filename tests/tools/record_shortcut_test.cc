/*
 * Tests zelpractl's record shortcut. Paths must come back unchanged from the service's decoding,
 * and each recording must get a new mode-0700 folder named after the time. Names taken within the
 * same second are numbered, and a symbolic link is skipped rather than followed. It also checks
 * failures with their reasons and the expansion of "record" into "start_recorder" with default
 * settings and an absolute, encoded data_path.
 */
#include "tools/zelpractl/record_shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "clientlink/path_decoding.h"
#include "tests/support/temp_folder.h"

namespace {

// Whether `path` is a real folder (not a link to one) with mode `mode`.
bool is_folder_with_mode(const std::string& path, mode_t mode) {
  struct stat st{};
  // lstat reports a symbolic link as a link, so a link to a folder fails S_ISDIR. The 07777 mask
  // keeps the permission and special bits and drops the file type.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == mode;
}

// The last element of `path`.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

TEST(RecordShortcut, EncodedPathsComeBackWholeFromTheServicesDecoding) {
  const char* const paths[] = {
      "/home/me/talks/2025-03-14_09-30-00",
      "/home/me/my talk",       // a space
      "/home/me/a+b",           // '+' reads as a space when left alone
      "/home/me/100%25 sure",   // '%' followed by hex digits
      "/home/me/\"quoted\"\\",  // JSON's own characters
      "/home/me/\xc3\xbcber",   // UTF-8
      "/home/me/tab\there",
  };
  for (const std::string path : paths) {
    const std::string encoded = encode_client_path(path);
    EXPECT_EQ(decode_client_path(encoded), path) << encoded;
    // None of space, '+', quote, backslash or tab may appear raw in the encoded text.
    EXPECT_EQ(encoded.find_first_of(" +\"\\\t"), std::string::npos) << encoded;
  }
}

TEST(RecordShortcut, EachRecordingGetsANewFolderNamedAfterTheTime) {
  TempFolder parent;
  // All the calls use one fixed time, so the same-second numbering can be checked.
  const std::time_t when = 1741944600;
  std::string error;
  const std::string first = make_recording_folder(parent.path(), when, &error);
  ASSERT_FALSE(first.empty()) << error;
  EXPECT_TRUE(std::regex_match(name_of(first), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
      << first;
  EXPECT_EQ(first.substr(0, parent.path().size() + 1), parent.path() + "/");
  EXPECT_TRUE(is_folder_with_mode(first, 0700));

  // Within the same second: numbered; a link planted at the next name is
  // passed over, not followed.
  EXPECT_EQ(make_recording_folder(parent.path(), when, &error), first + "-2");
  TempFolder elsewhere;
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (first + "-3").c_str()), 0);
  // The link planted at "-3" is skipped, so "-4" is made as a real folder.
  EXPECT_EQ(make_recording_folder(parent.path(), when, &error), first + "-4");
  EXPECT_TRUE(is_folder_with_mode(first + "-4", 0700));

  // A time a day later gives a different name.
  EXPECT_NE(make_recording_folder(parent.path(), when + 86400, &error), first);
}

TEST(RecordShortcut, FailsWithTheReasonWhenNoFolderCanBeMade) {
  TempFolder parent;
  std::string error;
  // With a missing parent the result is empty. The error names the path tried under it and the
  // system's reason.
  EXPECT_EQ(make_recording_folder(parent.path() + "/missing", 0, &error), "");
  EXPECT_NE(error.find(parent.path() + "/missing/"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

  TypedRequest request{"record", Json::Value()};
  error.clear();
  // An empty recordings folder fails, the error names the option to give, and the request is left
  // unchanged.
  EXPECT_FALSE(expand_record_shortcut("", 0, &request, &error));
  EXPECT_NE(error.find("--recordings DIR"), std::string::npos) << error;
  EXPECT_EQ(request.req, "record") << "a failed shortcut sends nothing";
}

TEST(RecordShortcut, BecomesAStartRecorderIntoTheNewFolder) {
  TempFolder parent;
  // The space in the folder name makes data_path go through encoding.
  const std::string recordings = parent.path() + "/my talks";
  ASSERT_EQ(mkdir(recordings.c_str(), 0700), 0);
  Json::Value noise;
  noise["noise"] = 1;
  struct Case {
    Json::Value typed;
    Json::Value settings;
  } cases[] = {
      {Json::Value(), Json::Value()},
      {noise, noise},
  };
  // With no typed data, defaults are filled in. Given data, as in the second case, is passed
  // through unchanged.
  cases[0].settings["compress"] = 0;
  cases[0].settings["noise"] = 0;
  cases[0].settings["gain"] = 1;
  cases[0].settings["autoTran"] = 0;
  std::string previous;
  for (const Case& c : cases) {
    TypedRequest request{"record", c.typed};
    std::string error;
    ASSERT_TRUE(expand_record_shortcut(recordings, 0, &request, &error)) << error;
    EXPECT_EQ(request.req, "start_recorder");
    EXPECT_EQ(request.data["record_settings"], c.settings);
    const std::string folder = decode_client_path(request.data["data_path"].asString());
    EXPECT_EQ(folder.substr(0, recordings.size() + 1), recordings + "/");
    EXPECT_TRUE(is_folder_with_mode(folder, 0700)) << folder;
    // Each expansion makes a new folder.
    EXPECT_NE(folder, previous);
    previous = folder;
  }
}

// The service resolves a relative data_path against its own working folder.
TEST(RecordShortcut, ARelativeFolderIsSentAbsolute) {
  TempFolder parent;
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(parent.path().c_str()), 0);
  TypedRequest request{"record", Json::Value()};
  std::string error;
  const bool expanded = expand_record_shortcut(".", 0, &request, &error);
  // The working folder is restored before any assertion can end the test, so a failure cannot
  // leave it changed.
  ASSERT_EQ(chdir(cwd), 0);
  std::free(cwd);
  ASSERT_TRUE(expanded) << error;
  const std::string folder = decode_client_path(request.data["data_path"].asString());
  // The relative folder is joined to the working folder as given, without being normalised, so the
  // path starts with parent/./.
  EXPECT_EQ(folder.substr(0, parent.path().size() + 3), parent.path() + "/./");
}
