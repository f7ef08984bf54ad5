// zelpra_asr_server: a local transcription server. See `zelpra_asr_server --help`.
#include <poll.h>

#include <iostream>
#include <string>

#include "platform/env.h"
#include "tools/asr_server/asr_server.h"
#include "util/command_line.h"

namespace {

const char* const kUsage =
    "usage: zelpra_asr_server [--host ADDRESS] [--port N] [--app-id ID] [--sessions N]\n"
    "                         [--model DIR]\n"
    "Serves the transcription protocol on ADDRESS:N (127.0.0.1:8086 by default):\n"
    "auth strings for appId ID (q5n8r1) and up to N sessions at once (4), each\n"
    "recognised with PocketSphinx's US-English model (DIR: the folder of\n"
    "pocketsphinx-en-us, /usr/share/pocketsphinx/model/en-us). Point the\n"
    "service at it in the [transcription] section of its settings file.\n"
    "       zelpra_asr_server -h | --help | --version\n";

// Returns false with a message for a bad command line.
bool parse_arguments(int argc, char** argv, AsrServerOptions* options, std::string* error) {
  // Every option takes exactly one value, so argv is consumed in flag/value pairs, and a trailing
  // flag with no value fails before it is even looked up.
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      *error = "missing value for " + flag;
      return false;
    }
    const std::string value = argv[++i];
    long number = 0;
    bool ok = true;
    if (flag == "--host") {
      options->host = value;
    } else if (flag == "--port") {
      // Port 0 passes the bounds and lets the server pick any free port; main prints the real port
      // after start.
      ok = parse_bounded_number(value, 0, 65535, &number);
      // The option is set even when parsing fails; the `!ok` check below then rejects the whole
      // command line, so that value is never used.
      options->port = static_cast<uint16_t>(number);
    } else if (flag == "--app-id") {
      ok = !value.empty();
      options->app_id = value;
    } else if (flag == "--sessions") {
      ok = parse_bounded_number(value, 1, 64, &number);
      options->max_sessions = static_cast<int>(number);
    } else if (flag == "--model") {
      options->model = sphinx::SphinxModel::us_english(value);
    } else {
      *error = "unknown option " + flag;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
  }
  return true;
}

// Blocks until SIGTERM, SIGINT or SIGHUP arrives.
void wait_for_stop(platform::StopSignals* signals) {
  // With no stop-signal handle there is nothing to poll, so this loop never returns and
  // `server.stop` is not reached from here.
  if (!signals) {
    for (;;) pause();
  }
  // poll waits with no timeout until the signal descriptor is readable; `take` is checked before
  // each wait, so a signal that came before the wait is not slept through.
  pollfd watched{signals->fd(), POLLIN, 0};
  while (signals->take() == 0) poll(&watched, 1, -1);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = answer_help_or_version(argc, argv, "zelpra_asr_server", kUsage)) {
    return *answered;
  }
  AsrServerOptions options;
  std::string error;
  if (!parse_arguments(argc, argv, &options, &error)) {
    std::cerr << "zelpra_asr_server: " << error << "\n" << kUsage;
    // Exit status 2 means a bad command line, and 1 means the server could not start.
    return 2;
  }
  // Taken before any thread starts, so every thread leaves them waiting.
  const auto signals = platform::default_env().catch_stop_signals();
  AsrServer server(options);
  if (!server.start(&error)) {
    std::cerr << "zelpra_asr_server: " << error << std::endl;
    return 1;
  }
  std::cout << "zelpra_asr_server: listening on " << options.host << ":" << server.port()
            << std::endl;
  // After a stop signal, `stop` ends every session and stops listening before main returns 0.
  wait_for_stop(signals.get());
  server.stop();
  return 0;
}
