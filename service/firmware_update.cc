// The controller's side of a firmware update: the "ota_start" request, the
// walk over the four components, the update commands and the supervision
// tick that re-asks the pen and gives up when it stays silent.
#include <cstring>
#include <iostream>

#include "clientlink/path_decoding.h"
#include "device/firmware/firmware_package.h"
#include "device/firmware/firmware_upload.h"
#include "device/firmware/firmware_versions.h"
#include "device/firmware/update_commands.h"
#include "device/pen_protocol.h"
#include "log/log_line.h"
#include "service/main_controller.h"
#include "service/request_data.h"

namespace {

// Per component (as the device numbers them): its name in a header, the
// label logged when it is updated, what the log's reader calls it, the
// progress step reported when it is current and the component examined
// after it (-1: the update is done).
struct Component {
  char (OTA_HEADER::*name)[30];
  const char* label;
  const char* title;
  int step;
  int next;
};
constexpr Component kComponents[pen_protocol::kFirmwareComponents] = {
    {&OTA_HEADER::MSNAME, "MASTER_OTA", "master main image", 1, pen_protocol::kSlaveRadio},
    {&OTA_HEADER::SSNAME, "SLAVE_OTA", "slave main image", 3, -1},
    {&OTA_HEADER::MBNAME, "MASTER_BLE_OTA", "master radio image", 0, pen_protocol::kMasterMain},
    {&OTA_HEADER::SBNAME, "SLAVE_BLE_OTA", "slave radio image", 2, pen_protocol::kSlaveMain},
};
constexpr int kFirstComponent = pen_protocol::kMasterRadio;

// An image name as the log shows it: it comes from the pen or the package,
// and the pen may not have told it.
std::string shown_name(const std::string& name) {
  return name.empty() ? "(not reported)" : name;
}

void send_progress(int step) {
  Json::Value data;
  data["step"] = step;
  send_reply(kOutHckOtaProgress, data);
}

// One update at a time: a repeated "ota_start" while one runs would tear it
// down (its failure path clears the running update's flag, its success
// starts the walk afresh), so it is refused and changes nothing. True when
// `running` says it must be refused.
bool refuse_repeat(bool running) {
  if (running) LogLine(kLogInfo) << "ota_start ignored: an update is running";
  return running;
}

}  // namespace

void MainController::start_firmware_update(const UDPEventArgs& args) {
  // Tested before the links: the pen drops its radio link while it updates.
  if (refuse_repeat(ota_running)) return;
  if (!usb_linked || !ble_linked) {
    LogLine(kLogInfo) << "ble or usb not linked";
    LogLine(kLogWarning) << "firmware update refused: the dongle or the pen's radio link is down";
    send_progress(12);
    return;
  }
  if (args.data.isNull()) return;
  std::string path = data_string(args.data, "data_path");
  LogLine(kLogInfo) << "ota filepath1" << path;
  path = decode_client_path(path);
  LogLine(kLogInfo) << "ota filepath2" << path;
  LogLine(kLogInfo) << path;
  LogLine(kLogInfo) << "firmware update: checking the package " << path;

  if (refuse_repeat(ota_running.exchange(true))) return;
  if (console_) console_->stop();
  if (recording()) recorder_->stop();

  OTA_HEADER header{};
  if (check_and_split_package(path, &header) != 0) {
    LogLine(kLogInfo) << "check ota file error";
    LogLine(kLogError) << "firmware update failed: the package " << path
                       << " is not usable";
    ota_running = false;
    send_progress(11);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ota_path = path;
    ota_header = header;
  }
  log_package_header(header);
  if (upload_firmware(path, header, components_.file_sys, components_.cdc) != 0) {
    LogLine(kLogInfo) << "OTA upload failure!";
    LogLine(kLogError) << "firmware update failed: the images could not be sent to the pen";
    ota_running = false;
    send_progress(11);
    return;
  }
  LogLine(kLogInfo) << "firmware update: the images are on the pen";
  link_time = env_.now_ms();
  start_ota_timer();
  ota_step = kFirstComponent;
  OTAEventArgs first;
  first.kind = kFirstComponent;
  hub_.ota_event.notify(this, first);
}

void MainController::log_package_header(const OTA_HEADER& header) {
  LogLine(kLogInfo) << "ota version" << std::string(header.version, strnlen(header.version, 32));
  LogLine(kLogInfo) << "ota MSNAME" << image_name(header.MSNAME);
  LogLine(kLogInfo) << "ota MBNAME" << image_name(header.MBNAME);
  LogLine(kLogInfo) << "ota SSNAME" << image_name(header.SSNAME);
  LogLine(kLogInfo) << "ota SBNAME" << image_name(header.SBNAME);
}

// Components already current are passed over in this one call; the first
// that differs gets the update commands, and the pen's version report for it
// brings the walk back here.
void MainController::on_firmware_event(const void*, OTAEventArgs& args) {
  int component = args.kind;
  while (component >= 0 && component < pen_protocol::kFirmwareComponents) {
    component = examine_component(component);
  }
}

int MainController::examine_component(int component) {
  const Component& c = kComponents[component];
  std::string installed, packaged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    installed = image_name(device_header.*c.name);
    // The pen knows an image by the file name it was uploaded under.
    packaged = image_file_name(image_name(ota_header.*c.name));
  }
  if (compare_versions(installed, packaged) != 0) {
    LogLine(kLogInfo) << c.label;
    LogLine(kLogInfo) << "firmware update: updating the " << c.title << " from "
                      << shown_name(installed) << " to " << shown_name(packaged);
    send_update_commands(component);
    ota_link_wait = true;
    return -1;
  }
  LogLine(kLogInfo) << "firmware update: the " << c.title << " is current ("
                    << shown_name(installed) << ")";
  if (c.next >= 0) {
    send_progress(c.step);
    ota_step = c.next;
    return c.next;
  }
  LogLine(kLogInfo) << "firmware update finished: the pen is current";
  // Over before the client hears so: a request it sends on the last step
  // must not meet an update still marked as running.
  ota_running = false;
  end_ota_timer(nullptr);
  send_progress(c.step);
  return -1;
}

void MainController::send_update_commands(int component) {
  const auto k = static_cast<uint8_t>(component);
  env_.sleep_ms(timings_.ota_command_pause_ms);
  LogLine(kLogInfo) << "HID_OTA_INFO!";
  send_device_command(firmware_info_command(k));
  env_.sleep_ms(timings_.ota_command_pause_ms);
  LogLine(kLogInfo) << "HID_OTA_START!";
  send_device_command(firmware_start_command(k));
  LogLine(kLogInfo) << "ota cmd send success!";
}

void MainController::start_ota_timer() {
  auto timer = std::make_unique<Poco::Timer>(timings_.ota_first_check_ms,
                                             timings_.ota_check_period_ms);
  timer->start(Poco::TimerCallback<MainController>(*this, &MainController::ota_tick));
  std::unique_ptr<Poco::Timer> previous;
  std::vector<std::unique_ptr<Poco::Timer>> retired;
  {
    std::lock_guard<std::mutex> lock(ota_timer_mutex_);
    previous = std::move(ota_timer);
    retired.swap(retired_ota_timers_);
    ota_timer = std::move(timer);
  }
  // Stopped and released outside the lock: a tick in flight may want it.
  if (previous) previous->stop();
}

void MainController::ota_tick(Poco::Timer& timer) {
  {
    // A tick of a timer already replaced or ended belongs to no update.
    std::lock_guard<std::mutex> lock(ota_timer_mutex_);
    if (ota_timer.get() != &timer) return;
  }
  if (usb_linked && ota_link_wait) {
    std::cout << "OTA_check_BLE" << std::endl;
    send_device_command(pen_protocol::kCmdStatus, 0);
  }
  if (expect_version) {
    std::cout << "OTA_check_version" << std::endl;
    send_device_command(pen_protocol::kCmdVersion, 1, static_cast<uint8_t>(ota_step));
  }
  const uint32_t quiet_ms = env_.now_ms() - link_time;
  if (quiet_ms > static_cast<uint32_t>(timings_.ota_timeout_ms)) {
    LogLine(kLogInfo) << "OTA_TIMEOUT";
    // An update that has just finished is not reported as timed out.
    if (ota_running.exchange(false)) {
      LogLine(kLogError) << "firmware update failed: the pen's radio link has not changed for "
                         << quiet_ms << " ms";
      send_progress(11);
    }
    end_ota_timer(&timer);
  }
}

// Poco::Timer::stop waits for the callback, so the tick cannot stop its own
// timer: it ends the period with restart(0) and leaves the object to be
// released by the next update or the controller's end.
void MainController::end_ota_timer(Poco::Timer* ticking) {
  std::unique_ptr<Poco::Timer> timer;
  {
    std::lock_guard<std::mutex> lock(ota_timer_mutex_);
    if (ticking && ota_timer.get() != ticking) return;
    timer = std::move(ota_timer);
    if (timer && ticking) {
      timer->restart(0);
      retired_ota_timers_.push_back(std::move(timer));
    }
  }
  if (timer) timer->stop();
}

void MainController::stop_ota_timers() {
  std::unique_ptr<Poco::Timer> timer;
  std::vector<std::unique_ptr<Poco::Timer>> retired;
  {
    std::lock_guard<std::mutex> lock(ota_timer_mutex_);
    timer = std::move(ota_timer);
    retired.swap(retired_ota_timers_);
  }
  if (timer) timer->stop();
}
