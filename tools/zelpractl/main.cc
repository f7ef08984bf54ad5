// zelpractl: a command-line client for the service's UDP link.
//   zelpractl [--server-port N] [--client-port M] [--wait S] REQ [DATA-JSON]
//   zelpractl [--server-port N] [--client-port M] [--wait S] [--recordings DIR] watch
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include <json/reader.h>

#include "tools/zelpractl/protocol_guide.h"
#include "tools/zelpractl/record_shortcut.h"
#include "tools/zelpractl/recording_notes.h"
#include "tools/zelpractl/request_line.h"
#include "tools/zelpractl/udp_session.h"

namespace {

using Clock = std::chrono::steady_clock;
// Sent verbatim and compared verbatim: a received message equal to this exact text is treated as
// the service's reply to a keep-alive.
constexpr const char* kKeepalive = "{\"req\":\"keepalive\"}";
constexpr auto kKeepalivePeriod = std::chrono::seconds(10);

// The defaults match the usage text; request stays empty until parse_options joins the arguments
// that follow the flags.
struct Options {
  uint16_t server_port = 27000;
  uint16_t client_port = 27001;
  double wait_seconds = 2;
  std::string recordings;  // where `record` makes its folders; "" for none
  std::string request;  // the rest of the command line, or "watch"
};

const char* const kUsage =
    "usage: zelpractl [--server-port N] [--client-port M] [--wait S] REQ [DATA-JSON]\n"
    "       zelpractl [--server-port N] [--client-port M] [--wait S] [--recordings DIR] watch\n"
    "       zelpractl -h | --help | --version | --list\n";

const char* const kHelp =
    "Sends one request to the tursep2 service and prints every message that\n"
    "arrives within the wait (status 1 when the answer does not come), or with\n"
    "'watch' keeps the service alive, prints its notifications and sends each\n"
    "typed line as a request. DATA-JSON is a JSON object, the request's data.\n"
    "  --server-port N  the service's port (27000)\n"
    "  --client-port M  the client port the service was started with (27001);\n"
    "                   the service sends to no other\n"
    "  --wait S         seconds to wait for answers (2)\n"
    "  --recordings DIR the request 'record' starts a recording into a new\n"
    "                   folder in DIR, named after the time\n"
    "  --list           every request, its data and what answers it\n";

// The one-argument forms that print and end; true when `argument` is one.
bool answer_information(const std::string& argument) {
  // Only reached when there is exactly one argument, so "--help" alongside other words falls to
  // parse_options, which rejects it as an unknown flag.
  if (argument == "-h" || argument == "--help") {
    std::cout << kUsage << kHelp;
  } else if (argument == "--version") {
    std::cout << "zelpractl " << ZELPRA_VERSION << "\n";
  } else if (argument == "--list") {
    std::cout << request_list();
  } else {
    return false;
  }
  return true;
}

bool parse_port(const char* text, uint16_t* port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Rejects empty text, trailing characters and values outside 1..65535: "8080" passes, while
  // "8080x" and "0" do not.
  if (*text == '\0' || *end != '\0' || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool parse_options(int argc, char** argv, Options* options) {
  int i = 1;
  // Flags are read in pairs while an argument starts with "--". Each needs a value, an unknown
  // flag fails the whole command line, and the first argument not starting with "--" ends the
  // flags.
  for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    if (flag == "--server-port") {
      if (!parse_port(argv[i + 1], &options->server_port)) return false;
    } else if (flag == "--client-port") {
      if (!parse_port(argv[i + 1], &options->client_port)) return false;
    } else if (flag == "--wait") {
      char* end = nullptr;
      options->wait_seconds = std::strtod(argv[i + 1], &end);
      // strtod accepts fractions such as 0.5; trailing characters and negative waits are refused.
      if (*end != '\0' || options->wait_seconds < 0) return false;
    } else if (flag == "--recordings") {
      options->recordings = argv[i + 1];
    } else {
      return false;
    }
  }
  // The remaining arguments are joined with single spaces, so dev_status and {"a":1} as two
  // arguments become one line "dev_status {"a":1}"; no remaining argument is a usage error.
  for (; i < argc; ++i) options->request += (options->request.empty() ? "" : " ") + std::string(argv[i]);
  return !options->request.empty();
}

std::chrono::milliseconds wait_of(const Options& options) {
  // Fractions of a millisecond are dropped: 2.5 s becomes 2500 ms, and 0.0004 s becomes 0.
  return std::chrono::milliseconds(static_cast<long>(options.wait_seconds * 1000));
}

void print(const std::string& message) { std::cout << message << std::endl; }

// Replies to the probe's other keep-alives may still be on their way; take
// them so they are not mistaken for answers to what follows.
void drain_keepalive_replies(const UdpSession& session) {
  // Stops once 50 ms pass without a message; anything that is not a keep-alive reply is still
  // printed.
  while (auto message = session.receive(std::chrono::milliseconds(50))) {
    if (*message != kKeepalive) print(*message);
  }
}

// Sends keep-alives until one is answered, printing whatever else arrives
// meanwhile. False when the service does not answer within `wait` (it may
// still be starting, so one lost keep-alive is no verdict).
bool probe(const UdpSession& session, std::chrono::milliseconds wait) {
  // With the default 2 s wait this sends up to four keep-alives, at 0, 0.5, 1 and 1.5 s; each
  // receive waits until the next send or the deadline, whichever comes first.
  constexpr auto kRetry = std::chrono::milliseconds(500);
  const auto deadline = Clock::now() + wait;
  auto next_send = Clock::now();
  while (Clock::now() < deadline) {
    if (Clock::now() >= next_send) {
      session.send(kKeepalive);
      next_send = Clock::now() + kRetry;
    }
    const auto until = std::min(deadline, next_send);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // The time left turns negative when the deadline passes between checks, so it is clamped to
    // zero.
    auto message = session.receive(std::max(left, std::chrono::milliseconds(0)));
    if (!message) continue;
    if (*message == kKeepalive) {
      drain_keepalive_replies(session);
      return true;
    }
    print(*message);
  }
  return false;
}

// Why an answer may not have come: the service sends to one port only.
std::string client_port_note(const Options& options) {
  return "the service sends only to the client port it was started with; this client listens "
         "on 127.0.0.1:" + std::to_string(options.client_port);
}

int unreachable(const Options& options) {
  std::cerr << "zelpractl: no answer from the service on 127.0.0.1:" << options.server_port
            << " within " << options.wait_seconds << " s (is tursep2 running with that port? "
            << client_port_note(options) << ")" << std::endl;
  return 1;
}

// The "req" of a message, "" when it has none.
std::string name_of(const std::string& message) {
  // Unparsable text, a value that is not an object, and a "req" that is not a string all give "".
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(message.data(), message.data() + message.size(), &value, &errors) ||
      !value.isObject() || !value["req"].isString()) {
    return "";
  }
  return value["req"].asString();
}

// Prints what arrives until the wait is over; true when `answer` was among it.
bool print_until(const UdpSession& session, const Options& options, const std::string& answer) {
  bool answered = false;
  const auto deadline = Clock::now() + wait_of(options);
  // Keeps printing for the whole wait even after the answer has come, so later notifications are
  // shown as well; answered only records whether some message carried the expected req.
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto message = session.receive(left);
    if (!message) continue;
    print(*message);
    answered = answered || name_of(*message) == answer;
  }
  return answered;
}

// Reads a typed request; the `record` shortcut becomes its start_recorder.
bool read_request(const std::string& line, const Options& options, TypedRequest* request,
                  std::string* error) {
  if (!parse_request_line(line, request, error)) return false;
  // Only the record shortcut is rewritten, with the current time for its folder name; its
  // expansion can fail and then the request is refused.
  return request->req != kRecordShortcut ||
         expand_record_shortcut(options.recordings, std::time(nullptr), request, error);
}

int send_one(const UdpSession& session, const Options& options) {
  TypedRequest request;
  std::string error;
  // Exit status 2 means a request that could not be read, before anything was sent.
  if (!read_request(options.request, options, &request, &error)) {
    std::cerr << "zelpractl: " << error << std::endl;
    return 2;
  }
  // The probe comes first so the request is not lost while the service is still starting; without
  // an answer to the probe the request is never sent.
  if (!probe(session, wait_of(options))) return unreachable(options);
  session.send(request_datagram(request));
  const RequestGuide* guide = request_guide(request.req);
  if (guide && guide->answer == kNoAnswer) print("sent (no answer expected)");
  // The expected reply's name is looked up in kOutgoingNames by the guide's answer; an unknown
  // request, or one that expects no answer, waits for "".
  const std::string answer =
      guide && guide->answer != kNoAnswer ? kOutgoingNames[guide->answer] : "";
  const bool answered = print_until(session, options, answer);
  // An unknown request is still sent and whatever arrives is printed, but the exit status is 1.
  if (!guide) {
    std::cerr << "zelpractl: no answer: the service does not know the request '" << request.req
              << "' (zelpractl --list shows them)" << std::endl;
    return 1;
  }
  // Status 0 when no answer is expected or the expected one came; otherwise 1, with the
  // client-port hint.
  if (guide->answer == kNoAnswer || answered) return 0;
  std::cerr << "zelpractl: no " << answer << " answered " << request.req << " within "
            << options.wait_seconds << " s (" << client_port_note(options) << ")" << std::endl;
  return 1;
}

const char* const kWatchHelp =
    "type a request name, then optional JSON data, e.g.\n"
    "  dev_status\n"
    "  cdrom_switch {\"type\":1}\n"
    "  start_recorder {\"data_path\":\"/tmp/talk\",\"record_settings\":{\"compress\":1,"
    "\"noise\":0,\"gain\":1,\"autoTran\":0}}\n"
    "  stop_recorder\n"
    "  record              with --recordings DIR: start_recorder into a new folder\n"
    "                      there named after the time; record {SETTINGS} gives\n"
    "                      the record_settings (default: left microphone, gain 1)\n"
    "notifications are printed as they arrive; 'quit' or end of input leaves.\n"
    "the requests:\n";

// Handles one typed line; false when the person wants to leave.
bool handle_typed_line(const UdpSession& session, const Options& options, const std::string& line,
                       int* typed_keepalives) {
  if (line == "quit" || line == "exit") return false;
  if (line == "help") {
    std::cout << kWatchHelp << request_list() << std::flush;
    return true;
  }
  TypedRequest request;
  std::string error;
  if (!read_request(line, options, &request, &error)) {
    std::cout << "error: " << error << " (type 'help')" << std::endl;
    return true;
  }
  // Counts typed keep-alives so watch shows that many keep-alive replies instead of hiding them
  // along with replies to its own.
  if (request.req == "keepalive") ++*typed_keepalives;
  session.send(request_datagram(request));
  return true;
}

int watch(const UdpSession& session, const Options& options) {
  if (!probe(session, wait_of(options))) return unreachable(options);
  RecordingNotes recording;
  std::cout << "connected to 127.0.0.1:" << options.server_port << "; type 'help'" << std::endl;
  auto next_keepalive = Clock::now() + kKeepalivePeriod;
  int typed_keepalives = 0;
  std::string pending;
  for (;;) {
    // Waits on the socket and standard input together, but no longer than the time until the next
    // keep-alive, so one goes out every 10 s even when nothing is typed.
    pollfd fds[2] = {{session.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_keepalive - Clock::now());
    poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
    if (Clock::now() >= next_keepalive) {
      session.send(kKeepalive);
      next_keepalive = Clock::now() + kKeepalivePeriod;
    }
    if (fds[0].revents & POLLIN) {
      auto message = session.receive(std::chrono::milliseconds(0));
      // Our own periodic keep-alives are answered too; show only the
      // answers to keep-alives the person typed.
      if (message && *message == kKeepalive && typed_keepalives == 0) continue;
      // Each shown reply uses up one typed keep-alive; replies look identical, so the one shown
      // may answer a periodic keep-alive rather than the typed one.
      if (message && *message == kKeepalive) --typed_keepalives;
      if (!message) continue;
      print(*message);
      const std::string name = name_of(*message);
      // A message with a known notification name gets a line explaining it, and the recording
      // notes may add a line of their own.
      const std::string meaning = notification_meaning(name);
      if (!meaning.empty()) print("  " + name + " \u2014 " + meaning);
      const std::string note = recording.on_message(*message);
      if (!note.empty()) print(note);
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      // End of input (zero bytes) and a read error both end watch with status 0.
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<size_t>(n));
      // Input can arrive in pieces: only complete lines are handled, and a trailing partial line
      // waits in pending for the next read.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Lines made only of spaces, tabs and carriage returns are skipped.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (!handle_typed_line(session, options, line, &typed_keepalives)) return 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A single informational argument is answered without opening a socket.
  if (argc == 2 && answer_information(argv[1])) return 0;
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::cerr << kUsage;
    // Status 2 for a bad command line; status 1 below when the socket cannot be opened.
    return 2;
  }
  UdpSession session;
  std::string error;
  if (!session.open(options.server_port, options.client_port, &error)) {
    std::cerr << "zelpractl: " << error << std::endl;
    return 1;
  }
  // Only the exact request "watch" enters the interactive loop; anything else is sent once.
  return options.request == "watch" ? watch(session, options) : send_one(session, options);
}
