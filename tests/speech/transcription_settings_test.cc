/*
 * Checks that the settings reader takes the [transcription] section of an INI file, with section
 * and key names in any case. Each value that does not read leaves its default in place and adds
 * one entry to problems.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "speech/transcription_settings.h"
#include "tests/support/temp_folder.h"

namespace {

// Each call writes the text into a fresh temporary folder and reads it back before the folder goes
// out of scope at return.
TranscriptionSettings settings_from(const std::string& text) {
  TempFolder folder;
  const std::string path = folder.path() + "/settings.ini";
  std::ofstream(path) << text;
  return read_transcription_settings(path);
}

// Renders an endpoint as "s " for secure or "p " for plain, then host:port, so one string compares
// all three fields.
std::string describe(const ServerEndpoint& e) {
  return std::string(e.secure ? "s " : "p ") + e.host + ":" + std::to_string(e.port);
}

}  // namespace

// Keys outside [transcription], as in the [audio] case, change nothing, and scheme values are read
// without case (HTTPS and wss give secure). In the fifth case a port of 0, a port of 65536, ws for
// auth and http for the server count one problem each, 4 in all. In the sixth, a host with a
// slash, a host with a space and "80x" count 3.
TEST(TranscriptionSettings, DefaultsAndEachKey) {
  struct Case {
    const char* file;
    const char* auth;
    const char* server;
    const char* app_id;
    const char* lang;
    size_t problems;
  } cases[] = {
      {"", "p localhost:80", "p localhost:80", "q5n8r1", "cn", 0},
      {"[audio]\ncapture_device = hw:1\n", "p localhost:80", "p localhost:80", "q5n8r1", "cn", 0},
      {"[transcription]\nauth_host = auth.example.org\nauth_port = 8443\nauth_scheme = HTTPS\n"
       "server_host = 10.0.0.7\nserver_port=9000\nserver_scheme=wss\napp_id = abc\nlang = en\n",
       "s auth.example.org:8443", "s 10.0.0.7:9000", "abc", "en", 0},
      {"[Transcription]\nAUTH_PORT = 8086\nserver_port = 8086\n", "p localhost:8086",
       "p localhost:8086", "q5n8r1", "cn", 0},
      // Values that do not read keep their defaults, and say so.
      {"[transcription]\nauth_port = 0\nserver_port = 65536\nauth_scheme = ws\n"
       "server_scheme = http\n",
       "p localhost:80", "p localhost:80", "q5n8r1", "cn", 4},
      {"[transcription]\nauth_host = evil.org/path\nserver_host = a b\nauth_port = 80x\n",
       "p localhost:80", "p localhost:80", "q5n8r1", "cn", 3},
      {"[transcription]\napp_id = \x01x\nlang = "
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "p localhost:80", "p localhost:80", "q5n8r1", "cn", 2},
  };
  for (const Case& c : cases) {
    const TranscriptionSettings s = settings_from(c.file);
    EXPECT_EQ(describe(s.auth), c.auth) << c.file;
    EXPECT_EQ(describe(s.server), c.server) << c.file;
    EXPECT_EQ(s.app_id, c.app_id) << c.file;
    EXPECT_EQ(s.lang, c.lang) << c.file;
    EXPECT_EQ(s.problems.size(), c.problems) << c.file;
  }
}

// A file that cannot be opened is not a problem: it gives the same defaults as an empty file, with
// an empty problems list.
TEST(TranscriptionSettings, AMissingFileGivesTheDefaults) {
  const TranscriptionSettings s = read_transcription_settings("/nonexistent/zelpra/settings.ini");
  EXPECT_EQ(describe(s.auth), "p localhost:80");
  EXPECT_TRUE(s.problems.empty());
}
