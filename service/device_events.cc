// The controller's handling of device events: the dongle's arrival and
// removal, the HID connection's state and the reports of the pen.
#include <cstring>
#include <iostream>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "device/firmware/firmware_versions.h"
#include "device/pen_protocol.h"
#include "log/log_line.h"
#include "service/main_controller.h"

namespace {

// Bytes 1 .. length-1 of the payload as text, ending early at a zero byte
// and never past `limit` bytes or the payload.
std::string payload_text(const HIDEventArgs& args, size_t limit) {
  // Byte 0 holds the selector (a component or the serial marker) and is skipped. For example,
  // length 5 with bytes 'x','a','b',0,'c' gives "ab"; a zero length gives empty text.
  const size_t length = std::min<size_t>(args.length, sizeof args.data);
  const size_t n = std::min(length > 0 ? length - 1 : 0, limit);
  const char* text = reinterpret_cast<const char*>(args.data + 1);
  return std::string(text, strnlen(text, n));
}

// The radio link's changes, for the log's reader.
void log_radio_link(bool up) {
  LogLine(kLogInfo) << "radio link to the pen " << (up ? "up" : "down");
}

// Little-endian. Byte 3 goes through uint32_t so the 24-bit shift stays defined; for example, hex
// 10 27 00 00 reads 10000.
int32_t le32(const uint8_t* bytes) {
  return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

void MainController::on_device_event(const void*, HIDEventArgs& event) {
  using namespace pen_protocol;
  const HIDEventArgs args = event;
  switch (args.kind) {
    case kReportDeviceInfo: on_device_info(args); break;
    case kReportVersion: on_version_info(args); break;
    case kReportRecordKey:
      // During a firmware update, record and voice key presses are not passed to the client.
      if (ota_running) break;
      if (args.data[0] == kRecordKeyLost) send_reply(kOutHckDevLoss);
      if (args.data[0] == kRecordKeyStop) send_reply(kOutHckStopRecorder);
      if (args.data[0] == kRecordKeyStart) send_reply(kOutHckStartRecorder);
      break;
    case kReportStatus: on_status(args); break;
    case kReportStorage: on_storage(args); break;
    case kReportVoiceKey:
      if (ota_running) break;
      if (args.data[0] == kVoiceKeyStop) send_reply(kOutHckStopOrna);
      if (args.data[0] == kVoiceKeyStart) send_reply(kOutHckStartOrna);
      break;
    case kReportRadioLinked: {
      // The change is logged only when the link was down, but link_up_step runs on every such
      // report.
      const bool was_up = ble_linked.exchange(true);
      LogLine(kLogInfo) << "HID_BLE_LINKED";
      if (!was_up) log_radio_link(true);
      link_up_step();
      break;
    }
    case kReportArrival:
      LogLine(kLogInfo) << "HID_ARRIVAL";
      usb_linked = true;
      components_.hid_listener.start();
      break;
    case kReportRemoval:
      LogLine(kLogInfo) << "HID_REMOVE";
      components_.hid_listener.stop();
      send_reply(kOutHckDevRemove);
      // This must run before on_link_lost, which clears sn_known, the flag that decides whether
      // the serial number is logged.
      log_dongle_removed();
      on_link_lost();
      break;
    case kReportLinkSuccess: {
      usb_linked = true;
      Json::Value data;
      // The serial number is empty here; on_device_info later sends the arrival again with the
      // pen's number.
      data["sn"] = "";
      send_reply(kOutHckDevArrival, data);
      components_.pointer->query_device_mode();
      break;
    }
    case kReportLinkFailure:
      on_link_lost();
      LogLine(kLogInfo) << "HID_LINK_FAILURE";
      components_.hid_listener.stop();
      send_reply(kOutHckDevInitFailure);
      break;
    default:
      break;
  }
}

// The stored serial number stays, but with sn_known cleared it is not logged and
// report_device_status asks for it again.
void MainController::on_link_lost() {
  usb_linked = false;
  sn_known = false;
  ble_linked = false;
}

void MainController::log_dongle_removed() {
  std::string serial;
  if (sn_known) {
    std::lock_guard<std::mutex> lock(mutex_);
    serial = sn;
  }
  LogLine line(kLogInfo);
  line << "dongle removed";
  if (!serial.empty()) line << ", serial number " << serial;
}

void MainController::on_device_info(const HIDEventArgs& args) {
  LogLine(kLogInfo) << "HID_DEV_INFO";
  usb_linked = true;
  if (args.data[0] != pen_protocol::kSerialFollows) return;
  // This limit admits the whole payload after byte 0, so only the length or a zero byte ends the
  // text.
  const std::string serial = payload_text(args, sizeof args.data - 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sn = serial;
  }
  Json::Value data;
  data["sn"] = serial;
  send_reply(kOutHckDevArrival, data);
  usb_linked = true;
  // Once per connection: the client may ask for the number again.
  if (!sn_known.exchange(true)) {
    // The client hears of every device info report, but the log records only the first per
    // connection, until on_link_lost clears sn_known.
    LogLine(kLogInfo) << "dongle connected, serial number " << serial;
  }
}

void MainController::on_version_info(const HIDEventArgs& args) {
  const int component = args.data[0];
  std::cout << "HID_VER_INFO:" << component << std::endl;
  // At most 29 bytes, so the name plus its terminator fits a 30-byte header field.
  const std::string name = payload_text(args, 29);
  if (ota_running) {
    on_version_during_update(component, name);
  } else {
    on_version_for_check(component, name);
  }
}

void MainController::on_version_during_update(int component, const std::string& name) {
  version_reports = 0;
  // Only the first report after link_up_step set expect_version is taken; later ones are dropped
  // until it is set again. The event then resumes the component walk from this component.
  if (!expect_version.exchange(false)) return;
  if (component >= pen_protocol::kFirmwareComponents) return;
  store_component_name(component, name);
  std::cout << name << std::endl;
  ota_step = component;
  OTAEventArgs update;
  update.kind = component;
  hub_.ota_event.notify(this, update);
}

void MainController::on_version_for_check(int component, const std::string& name) {
  if (component >= pen_protocol::kFirmwareComponents) return;
  store_component_name(component, name);
  LogLine(kLogInfo) << "version check:" << name;
  std::string best;
  {
    // Reports may arrive on several threads at once; the running best and
    // the count move together.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string version = version_of(name);
    // Because the test is <= 0, an equal version also replaces the best.
    if (compare_versions(best_version, version) <= 0) best_version = version;
    // Every fourth report closes a round: the count restarts, and the best goes to the client with
    // that fourth report's name as its title.
    if (++version_reports < 4) return;
    version_reports = 0;
    best = best_version;
  }
  LogLine(kLogInfo) << "version check send:" << best;
  Json::Value data;
  data["version"] = best;
  data["title"] = name;
  send_reply(kOutHckOtaVersion, data);
}

// The field order MSNAME, SSNAME, MBNAME, SBNAME follows the device's component numbers. Callers
// keep component below kFirmwareComponents.
void MainController::store_component_name(int component, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  char* fields[pen_protocol::kFirmwareComponents] = {
      device_header.MSNAME, device_header.SSNAME, device_header.MBNAME, device_header.SBNAME};
  char* field = fields[component];
  // The field is zeroed first and gets at most one byte less than its size, so the name always
  // ends in a zero byte.
  std::memset(field, 0, sizeof device_header.MSNAME);
  std::memcpy(field, name.data(), std::min(name.size(), sizeof device_header.MSNAME - 1));
}

void MainController::on_status(const HIDEventArgs& args) {
  const int battery = args.data[0], signal = args.data[1];
  // Signal 0 means the radio link is down. Both changes restart link_time, from which ota_tick
  // measures silence, and only a down-to-up change runs link_up_step.
  if (signal == 0) {
    link_time = env_.now_ms();
    if (ble_linked.exchange(false)) log_radio_link(false);
  } else if (!ble_linked.exchange(true)) {
    link_time = env_.now_ms();
    log_radio_link(true);
    link_up_step();
  }
  Json::Value data;
  data["battery"] = battery;
  data["signal"] = signal;
  data["recordState"] = recording();
  send_reply(kOutHckDevStatus, data);
}

void MainController::on_storage(const HIDEventArgs& args) {
  LogLine(kLogInfo) << "HID_SPACE_INFO";
  Json::Value data;
  data["used"] = le32(args.data);
  // Used comes from bytes 0 to 3 and the remaining space from bytes 8 to 11.
  data["remain"] = le32(args.data + 8);
  send_reply(kOutHckStorageCheck, data);
}

// The pen's radio link has just come up: during a firmware update the pen
// has rebooted with a new image and is asked for its version; otherwise the
// client hears of it.
void MainController::link_up_step() {
  if (!ota_running) {
    send_reply(kOutHckBleLinked);
    components_.pointer->query_device_mode();
    return;
  }
  // Read once, so the log lines and the version request name the same component.
  const int step = ota_step;
  LogLine(kLogInfo) << "OTA Running..." << step;
  LogLine(kLogInfo) << "OTA GET HID_VER_INFO" << step;
  // Once the pen is back, ota_tick stops re-asking for its status and instead re-asks for this
  // version until on_version_during_update takes an answer.
  ota_link_wait = false;
  expect_version = true;
  env_.sleep_ms(timings_.ota_link_pause_ms);
  send_device_command(pen_protocol::kCmdVersion, 1, static_cast<uint8_t>(step));
}
