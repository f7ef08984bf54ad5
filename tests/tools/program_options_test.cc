// Every program answers -h, --help and --version on standard output with
// status 0, and a bad argument with its usual status.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// With no newline, find gives npos and substr keeps the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// The status and first line are what users and scripts see. on_error picks standard error for the
// cases that print their message there.
TEST(ProgramOptions, HelpVersionAndABadArgument) {
  struct Case {
    const char* program;
    const char* argument;
    int status;
    const char* first_line;  // of standard output, or of standard error when `on_error`
    bool on_error;
  } cases[] = {
      {"tursep2", "-h", 0, "usage: tursep2 SERVER_PORT CLIENT_PORT HTTP_PORT", false},
      {"tursep2", "--help", 0, "usage: tursep2 SERVER_PORT CLIENT_PORT HTTP_PORT", false},
      {"tursep2", "--version", 0, "tursep2 " ZELPRA_VERSION, false},
      {"tursep2", "-x", 255, "dravnik service!", false},
      {"pensim", "-h", 0, "usage: pensim (--socket PATH | --gadget NAME) [--serial TEXT] [--battery N]", false},
      {"pensim", "--help", 0, "usage: pensim (--socket PATH | --gadget NAME) [--serial TEXT] [--battery N]", false},
      {"pensim", "--version", 0, "pensim " ZELPRA_VERSION, false},
      {"pensim", "--bogus", 2, "pensim: missing value for --bogus", true},
      {"zelpractl", "-h", 0, "usage: zelpractl [--server-port N] [--client-port M] [--wait S] REQ [DATA-JSON]", false},
      {"zelpractl", "--help", 0, "usage: zelpractl [--server-port N] [--client-port M] [--wait S] REQ [DATA-JSON]", false},
      {"zelpractl", "--version", 0, "zelpractl " ZELPRA_VERSION, false},
      {"zelpra", "-h", 0, "usage: zelpra [--window]", false},
      {"zelpra", "--help", 0, "usage: zelpra [--window]", false},
      {"zelpra", "--version", 0, "zelpra " ZELPRA_VERSION, false},
      {"zelpra", "--bogus", 2, "usage: zelpra [--window]", true},
      {"zelpractl", "--bogus", 2, "usage: zelpractl [--server-port N] [--client-port M] [--wait S] REQ [DATA-JSON]", true},
      {"zelpra_asr_server", "-h", 0, "usage: zelpra_asr_server [--host ADDRESS] [--port N] [--app-id ID] [--sessions N]", false},
      {"zelpra_asr_server", "--help", 0, "usage: zelpra_asr_server [--host ADDRESS] [--port N] [--app-id ID] [--sessions N]", false},
      {"zelpra_asr_server", "--version", 0, "zelpra_asr_server " ZELPRA_VERSION, false},
      {"zelpra_asr_server", "--bogus", 2, "zelpra_asr_server: missing value for --bogus", true},
  };
  // The XDG data and runtime folders point into a temporary folder, so the programs' files there
  // are kept apart and removed with it.
  TempFolder home;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path(),
                                        "XDG_RUNTIME_DIR=" + home.path()};
  for (const Case& c : cases) {
    // Each program runs with exactly one argument.
    ChildProcess program({bin_path(c.program), c.argument}, env);
    // Each wait is bounded at 10 s, so a program that hangs fails the case instead of stalling the
    // suite.
    EXPECT_EQ(program.wait(10s), c.status) << c.program << " " << c.argument;
    EXPECT_EQ(first_line(c.on_error ? program.err() : program.out()), c.first_line)
        << c.program << " " << c.argument;
  }
}
