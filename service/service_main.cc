#include "service/service_main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "device/pensim_hid_library.h"
#include "device/serial/port_list.h"
#include "log/log_line.h"
#include "platform/device_monitor.h"
#include "platform/folders.h"
#include "platform/main_loop.h"
#include "platform/sim/pensim_link.h"
#include "platform/single_instance.h"
#include "service/device_change.h"
#include "service/logging_setup.h"

namespace {

void write_run_marker(const std::string& path, const std::string& module_dir) {
  FILE* marker = std::fopen(path.c_str(), "w");
  if (!marker) return;
  std::fwrite(module_dir.data(), 1, module_dir.size(), marker);
  std::fclose(marker);
}

std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Folders, logging and the run marker. A failure is reported and start-up
// goes on.
void prepare_files() {
  try {
    const std::string data = platform::app_data_folder();
    std::cout << data << std::endl;
    // A new user may have no data folder yet; it is ours to create.
    platform::make_folder_path(data);
    set_up_logging(data + "/zelpra/log/zel_pra_manager.log");
    const std::string module_dir = platform::module_directory();
    std::cout << module_dir << std::endl;
    const std::string service_folder = trim_trailing_slashes(data + "/zelpra");
    if (!platform::folder_exists(service_folder)) platform::make_folder(service_folder);
    write_run_marker(data + "/zelpra/run2", module_dir);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
}

// The simulated pen when ZELPRA_PENSIM names its socket (its HID library,
// its serial port and its device changes), else the real dongle through
// hidapi and udev.
std::unique_ptr<platform::DeviceMonitor> choose_device_backend() {
  const std::string pensim = pensim_link::socket_path();
  if (pensim.empty()) return platform::create_udev_device_monitor();
  set_hid_library(pensim_hid_library(pensim));
  serial::set_port_lister([pensim] { return serial::pensim_ports(pensim); });
  auto monitor = platform::create_pensim_device_monitor(pensim);
  if (!monitor) std::cerr << "cannot reach the simulated pen at " << pensim << std::endl;
  return monitor;
}

void watch_device_changes(platform::MainLoop& loop, platform::DeviceMonitor* monitor) {
  if (!monitor) return;
  loop.watch(monitor->fd(), [monitor] {
    for (const platform::DeviceChange& change : monitor->read_changes()) {
      handle_device_change(change);
    }
  });
}

}  // namespace

int service_main(int argc, char** argv, const ControllerTimings& timings) {
  std::cout << "dravnik service!" << std::endl;
  if (!platform::acquire_single_instance("DravnikService_tursep2.exe")) return 0;
  if (argc < 4) {
    std::cout << "arg error!" << std::endl;
    std::exit(-1);
  }
  const int server_port = std::atoi(argv[1]);
  const int client_port = std::atoi(argv[2]);
  const int http_port = std::atoi(argv[3]);

  std::unique_ptr<platform::MainLoop> loop = platform::create_main_loop();
  std::unique_ptr<platform::DeviceMonitor> monitor = choose_device_backend();
  watch_device_changes(*loop, monitor.get());

  prepare_files();
  LogLine(kLogInfo) << "dra_vnik::Run!";
  LogLine(kLogInfo) << "http_port:" << http_port << "server_port:" << server_port
                    << " client_port:" << client_port;

  auto controller =
      std::make_unique<MainController>(server_port, client_port, http_port, timings);
  controller->start();
  loop->run();
  controller.reset();
  return 0;
}
