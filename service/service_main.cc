#include "service/service_main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "log/log_line.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "platform/sim/pensim_env.h"
#include "platform/sim/pensim_link.h"
#include "service/device_change.h"
#include "service/logging_setup.h"
#include "service/page_keys.h"

namespace {

using platform::create_pensim_env;

void write_run_marker(const std::string& path, const std::string& module_dir) {
  FILE* marker = std::fopen(path.c_str(), "w");
  if (!marker) return;
  std::fwrite(module_dir.data(), 1, module_dir.size(), marker);
  std::fclose(marker);
}

// A port argument: decimal digits only, `lowest` to 65535.
bool read_port(const char* text, int lowest, int* port) {
  const std::string digits(text);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *port = std::stoi(digits);
  return *port >= lowest && *port <= 65535;
}

std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Folders, logging and the run marker. A failure is reported and start-up
// goes on.
void prepare_files(platform::Env& env) {
  try {
    const std::string data = env.app_data_folder();
    std::cout << data << std::endl;
    // A new user may have no data folder yet; it is ours to create.
    platform::make_folder_path(data);
    set_up_logging(data + "/zelpra/log/zel_pra_manager.log");
    const std::string module_dir = env.module_directory();
    std::cout << module_dir << std::endl;
    const std::string service_folder = trim_trailing_slashes(data + "/zelpra");
    if (!platform::folder_exists(service_folder)) platform::make_folder(service_folder);
    write_run_marker(data + "/zelpra/run2", module_dir);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
}

void watch_device_changes(platform::MainLoop& loop, platform::DeviceMonitor* monitor,
                          ServiceComponents& components) {
  if (!monitor) return;
  loop.watch(monitor->fd(), [monitor, &components] {
    for (const platform::DeviceChange& change : monitor->read_changes()) {
      handle_device_change(change, components.hub, components.cdc);
    }
  });
}

// Ends the main loop when the user or a service manager asks the process
// to end.
void watch_stop_signals(platform::MainLoop& loop, platform::StopSignals* signals) {
  if (!signals) return;
  loop.watch(signals->fd(), [&loop, signals] {
    while (const int signal = signals->take()) {
      LogLine(kLogInfo) << "signal " << signal << ": ending";
      loop.quit();
    }
  });
}

const char* const kUsageLine = "usage: tursep2 SERVER_PORT CLIENT_PORT HTTP_PORT";

const std::string kUsage =
    std::string(kUsageLine) +
    "\n"
    "       tursep2 -h | --help | --version\n"
    "The presenter pen's background service. A desktop client starts it and\n"
    "talks to it with JSON over UDP: the service listens on\n"
    "127.0.0.1:SERVER_PORT and sends to 127.0.0.1:CLIENT_PORT; HTTP_PORT is\n"
    "accepted and not used. The client must send a request at least every 30 s\n"
    "(zelpractl watch does); after a minute of silence the service exits.\n"
    "With ZELPRA_PENSIM=SOCKET it talks to the simulated pen (pensim) instead of\n"
    "the dongle. See tursep2(8).\n";

// The only one-argument forms that are not an argument error.
bool answer_help_or_version(const std::string& argument) {
  if (argument == "-h" || argument == "--help") {
    std::cout << kUsage;
    return true;
  }
  if (argument == "--version") {
    std::cout << "tursep2 " << ZELPRA_VERSION << std::endl;
    return true;
  }
  return false;
}

}  // namespace

int service_main(int argc, char** argv, const ControllerTimings& timings) {
  if (argc == 2 && answer_help_or_version(argv[1])) return 0;
  std::cout << "dravnik service!" << std::endl;
  // The simulated pen when ZELPRA_PENSIM names its socket, else this
  // machine's devices; chosen once, for the life of the process.
  const std::string pensim = pensim_link::socket_path();
  platform::Env& env = pensim.empty()
                           ? platform::default_env()
                           : *create_pensim_env(platform::default_env(), pensim).release();
  // Before any thread starts, so that every thread has them blocked and
  // they reach the main loop rather than end the process where it stands.
  const std::unique_ptr<platform::StopSignals> stop_signals = env.catch_stop_signals();
  switch (env.acquire_single_instance("DravnikService_tursep2.exe")) {
    case platform::InstanceLock::kTaken:
      break;
    case platform::InstanceLock::kHeldElsewhere:
      return 0;
    case platform::InstanceLock::kUnavailable:
      // Two services would then fight over the dongle and the client.
      std::cout << "no private folder for the single-instance lock (runtime, temporary and "
                   "cache folders all unusable): not started"
                << std::endl;
      return kExitNoInstanceLock;
  }
  int server_port = 0;
  int client_port = 0;
  int http_port = 0;
  // The HTTP port is only stored: 0 there means there is none.
  if (argc < 4 || !read_port(argv[1], 1, &server_port) || !read_port(argv[2], 1, &client_port) ||
      !read_port(argv[3], 0, &http_port)) {
    std::cout << "arg error!" << std::endl;
    // Whoever started it by hand learns what it takes; the status stays
    // the one clients know.
    std::cerr << kUsageLine << " (decimal ports 1 to 65535, HTTP_PORT also 0; tursep2 --help says more)"
              << std::endl;
    std::exit(-1);
  }

  // Logging first: building the components reads the settings and the
  // enhancer model, and what they report must reach the log.
  prepare_files(env);
  LogLine(kLogInfo) << "dra_vnik::Run!";
  LogLine(kLogInfo) << "http_port:" << http_port << "server_port:" << server_port
                    << " client_port:" << client_port;
  const std::string pen =
      pensim.empty() ? "the dongle" : "the simulated pen at " + pensim;
  LogLine(kLogInfo) << "tursep2 " << ZELPRA_VERSION << " started, for " << pen;
  ServiceComponents& components = process_components(env);
  std::unique_ptr<platform::MainLoop> loop = env.create_main_loop();
  std::unique_ptr<platform::DeviceMonitor> monitor = env.create_device_monitor();
  if (!monitor && !pensim.empty()) {
    std::cerr << "cannot reach the simulated pen at " << pensim << std::endl;
  }
  watch_device_changes(*loop, monitor.get(), components);
  watch_stop_signals(*loop, stop_signals.get());

  auto controller =
      std::make_unique<MainController>(components, server_port, client_port, http_port, timings);
  controller->start();
  // The page keys, seen on the loop until it stops.
  const std::unique_ptr<platform::DesktopSession> desktop =
      hook_page_keys(env, *loop, components.hub);
  loop->run();
  // A stop signal: the recording is finished, then the process ends the
  // way it always does (the log's closing banner, and no destructors that
  // could wait on threads still busy).
  controller->shut_down();
  LogLine(kLogInfo) << "the service ends with status 0";
  env.exit_process(0);
  return 0;
}
