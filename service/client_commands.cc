// The controller's handling of client requests.
#include <cstring>
#include <iostream>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "device/pen_protocol.h"
#include "log/log_line.h"
#include "service/main_controller.h"
#include "service/request_data.h"

// Every request marks the client alive before dispatch, unknown kinds too. Laser and CD-ROM
// switches without data are ignored.
void MainController::on_client_request(const void*, UDPEventArgs& args) {
  // Any request at all shows the client is alive.
  keepalive_seen = true;
  switch (args.kind) {
    case kReqStartOrna:
      if (console_) console_->init();
      break;
    case kReqStopOrna:
      std::cout << "CMD_KEY_STOP_ORNA" << std::endl;
      if (console_) console_->stop();
      break;
    case kReqDevStatus:
      report_device_status();
      break;
    case kReqKeepalive:
      send_reply(kOutKeepalive);
      break;
    case kReqAppExit:
      exit_app();
      break;
    case kReqOtaStart:
      start_firmware_update(args);
      break;
    case kReqOtaVersionCheck:
      check_versions();
      break;
    case kReqStorageCheck:
      check_storage();
      break;
    case kReqLaserSwitch:
      if (!args.data.isNull()) switch_laser(args.data);
      break;
    case kReqCdromSwitch:
      if (!args.data.isNull()) switch_cdrom(args.data);
      break;
    case kReqStartRecorder:
      start_recording(args.data);
      break;
    case kReqStopRecorder:
      stop_recording();
      break;
    case kReqPauseRecorder:
      pause_recording();
      break;
    case kReqResumeRecorder:
      resume_recording();
      break;
    case kReqRecTime:
      send_record_time();
      break;
    default:
      break;  // unknown names do nothing
  }
}

bool MainController::recording() const { return recorder_ && recorder_->is_recording(); }

// Skipped during a firmware update. With the dongle linked, the pen is asked for its status and,
// until its serial number is known, its device info, and those answers send the notification.
// Otherwise the client gets zero battery and signal.
void MainController::report_device_status() {
  if (ota_running) return;
  if (usb_linked) {
    send_device_command(pen_protocol::kCmdStatus, 0);
    if (!sn_known) {
      std::cout << "get sn" << std::endl;
      send_device_command(device_info_command());
    }
    return;  // the device's answers become the notifications
  }
  Json::Value data;
  data["battery"] = 0;
  data["signal"] = 0;
  data["recordState"] = recording();
  send_reply(kOutHckDevStatus, data);
}

// Stops what talks to the client and the device; the keep-alive supervision
// then ends the process once the client is silent.
void MainController::exit_app() {
  {
    std::lock_guard<std::mutex> recording_lock(recording_mutex_);
    end_recording();
  }
  udp_server->stop();
  components_.hid_listener.stop();
  report_device_status();
}

void MainController::check_versions() {
  LogLine(kLogInfo) << "CMD_KEY_OTA_VERSION_CHECK";
  if (ota_running) return;
  // One check at a time: each holds a pool thread for seconds, so repeats
  // would pile up threads, and their answers would mix anyway.
  if (version_check_running_.exchange(true)) {
    LogLine(kLogInfo) << "ota_version_check already in progress: ignored";
    return;
  }
  // Built only after this call set the flag, so every return below clears it, an exception
  // included, and a refused call never does.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{version_check_running_};
  {
    // The running best restarts at "0" and the header names are wiped, for on_version_for_check to
    // fill.
    std::lock_guard<std::mutex> lock(mutex_);
    best_version = "0";
    version_reports = 0;
    std::memset(&device_header, 0, sizeof device_header);
  }
  // One query per component with a pause between: four components take three pauses, and
  // on_version_for_check replies after four reports.
  for (uint8_t component = 0; component < pen_protocol::kFirmwareComponents; ++component) {
    if (component > 0) {
      env_.sleep_ms(timings_.version_query_pause_ms);
    }
    send_device_command(pen_protocol::kCmdVersion, 1, component);
  }
}

// As in report_device_status, the pen's storage report sends the answer; zeros go out while the
// dongle is unlinked.
void MainController::check_storage() {
  if (ota_running) return;
  if (usb_linked) {
    send_device_command(pen_protocol::kCmdStorage, 0);
    return;
  }
  Json::Value data;
  data["used"] = 0;
  data["remain"] = 0;
  send_reply(kOutHckStorageCheck, data);
}

void MainController::switch_laser(const Json::Value& data) {
  const int preview = data_int(data, "preview");
  const int type = data_int(data, "type");
  // The unsigned cast turns negatives into large values, so only types 0 to 4 reach set_flag; -1
  // and 5 are dropped.
  if (static_cast<unsigned>(type) <= 4) {
    components_.pointer->set_flag(static_cast<uint32_t>(type), static_cast<uint32_t>(preview));
  }
}

void MainController::switch_cdrom(const Json::Value& data) {
  const int type = data_int(data, "type");
  // Only 0 and 1 are sent, as the command's one data byte.
  if (type == 0 || type == 1) {
    send_device_command(pen_protocol::kCmdCdrom, 1, static_cast<uint8_t>(type));
  }
}
