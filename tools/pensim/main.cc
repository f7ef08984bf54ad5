// pensim: the simulated dongle and pen. See `pensim --help`.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "device/pen_protocol.h"
#include "tools/pensim/sim_server.h"
#include "util/command_line.h"

namespace {

constexpr size_t kComponents = pen_protocol::kFirmwareComponents;

const char* const kUsage =
    "usage: pensim (--socket PATH | --gadget NAME) [--serial TEXT] [--battery N]\n"
    "              [--signal N] [--used N] [--remain N] [--versions MS,SS,MB,SB]\n"
    "              [--audio FILE.wav] [--script FILE] [--store DIR] [--update-ms N]\n"
    "              [--unplugged]\n"
    "Start the service with ZELPRA_PENSIM=PATH to use this pen. With --gadget the\n"
    "dongle is a USB gadget NAME (configfs, as root) plugged into this machine's\n"
    "first USB device controller, e.g. dummy_hcd: the service then finds it as it\n"
    "finds the real one (hidraw, udev, ttyACM). Control lines are\n"
    "read from --script, then from standard input ('help' lists them); every\n"
    "command the service sends is printed as 'cmd CODE DATA...', every file-store\n"
    "request as 'store OP PATH...'. The pen's file store is the folder DIR (an\n"
    "empty temporary folder without --store).\n"
    "       pensim -h | --help | --version\n";

// Accepts exactly kComponents comma-separated names. Too few leaves i short of kComponents, and
// any further field is caught by the final getline. Empty names between commas are kept as empty
// strings.
bool parse_versions(const std::string& text, std::array<std::string, kComponents>* out) {
  std::istringstream in(text);
  std::string name;
  size_t i = 0;
  for (; i < kComponents && std::getline(in, name, ','); ++i) (*out)[i] = name;
  return i == kComponents && !std::getline(in, name, ',');
}

// stat follows links, so a link to a folder is accepted here.
bool is_folder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps every line, including blank and comment lines, which parse_control later skips. An
// unreadable file fails; an empty one succeeds with no lines.
bool read_script(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return true;
}

// Returns false with a message for a bad command line.
bool parse_arguments(int argc, char** argv, pensim::SimOptions* options, std::string* error) {
  // Every flag except --unplugged takes the next argument as its value. A repeated flag overwrites
  // the earlier value.
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--unplugged") {
      options->plugged = false;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "missing value for " + flag;
      return false;
    }
    const std::string value = argv[++i];
    long number = 0;
    pensim::PenState& pen = options->pen;
    bool ok = true;
    // Values are stored before ok is checked. A false ok ends parsing with an error naming both
    // the flag and the value.
    if (flag == "--socket") {
      options->socket_path = value;
    } else if (flag == "--gadget") {
      ok = pensim::valid_gadget_name(value);
      options->gadget = value;
    } else if (flag == "--serial") {
      ok = !value.empty() && value.size() <= 60;
      pen.serial = value;
    } else if (flag == "--battery" || flag == "--signal") {
      ok = parse_bounded_number(value, 0, 255, &number);
      (flag == "--battery" ? pen.battery : pen.signal) = static_cast<int>(number);
    } else if (flag == "--used" || flag == "--remain") {
      ok = parse_bounded_number(value, INT32_MIN, INT32_MAX, &number);
      (flag == "--used" ? pen.used : pen.remain) = static_cast<int32_t>(number);
    } else if (flag == "--versions") {
      ok = parse_versions(value, &pen.versions);
    } else if (flag == "--audio") {
      // from_wav fills error itself, so this returns without the generic bad-value message.
      options->audio = pensim::AudioSource::from_wav(value, error);
      if (!options->audio) return false;
    } else if (flag == "--store") {
      ok = is_folder(value);
      options->store = std::make_unique<pensim::FileStore>(value);
    } else if (flag == "--update-ms") {
      ok = parse_bounded_number(value, 0, INT32_MAX, &number);
      options->update_ms = static_cast<int>(number);
    } else if (flag == "--script") {
      ok = read_script(value, &options->script);
    } else {
      *error = "unknown option " + flag;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
  }
  // Equal emptiness means both transports were given or neither was; exactly one of them is
  // required.
  if (options->socket_path.empty() == options->gadget.empty()) {
    *error = "one of --socket and --gadget is required";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version requests return their exit code before any other argument is checked.
  if (const auto answered = answer_help_or_version(argc, argv, "pensim", kUsage)) {
    return *answered;
  }
  pensim::SimOptions options;
  std::string error;
  // Usage errors exit with 2 after the usage text, and a failure to listen exits with 1. Otherwise
  // the exit code is whatever run returns.
  if (!parse_arguments(argc, argv, &options, &error)) {
    if (!error.empty()) std::cerr << "pensim: " << error << "\n";
    std::cerr << kUsage;
    return 2;
  }
  // The server takes ownership of the options, including the file store and the audio source.
  pensim::SimServer server(std::move(options));
  if (!server.listen(&error)) {
    std::cerr << "pensim: " << error << std::endl;
    return 1;
  }
  std::cerr << "pensim: listening; type 'help' for the controls" << std::endl;
  return server.run();
}
