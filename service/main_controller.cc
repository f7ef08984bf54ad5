#include "service/main_controller.h"

#include "events/concurrent_delegate.h"

#include <chrono>
#include <thread>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "device/hid_command_listener.h"
#include "events/event_hub.h"
#include "log/log_line.h"
#include "platform/process.h"
#include "pointer/pointer_tools.h"
#include "speech/transcription_client.h"

namespace {

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ControllerTimings with_default_exit(ControllerTimings timings) {
  if (!timings.exit_process) timings.exit_process = platform::terminate_process;
  return timings;
}

}  // namespace

int run_command(const std::string& command_line, bool wait) {
  return platform::run_command(command_line, wait);
}

MainController::MainController(int server_port_arg, int client_port_arg, int http_port_arg,
                               ControllerTimings timings)
    : server_port(server_port_arg),
      http_port(http_port_arg),
      timings_(with_default_exit(std::move(timings))) {
  set_client_port(client_port_arg);
  console_ = create_usb_orna_console(
      [this](int code, const std::string& text) { on_console_event(code, text); });
  recorder_ = create_usb_audio_recorder();
  vad_recorder_ = create_vad_recorder();
}

void MainController::start() {
  // Any spotlight program left over from an earlier run goes first.
  platform::end_processes_by_name("zelpra_spot.exe");

  EventHub& hub = event_hub();
  hub.udp_event += concurrent_delegate(this, &MainController::on_client_request);
  hub.rtasr_event += concurrent_delegate(this, &MainController::on_transcription_event);
  hub.hid_event += concurrent_delegate(this, &MainController::on_device_event);
  hub.ota_event += concurrent_delegate(this, &MainController::on_firmware_event);
  subscribed_ = true;

  if (recorder_) recorder_->set_callback([this](int time) { on_recorder_event(time); });
  if (vad_recorder_) {
    vad_recorder_->set_callback(
        [this](int time, const std::string& name) { on_speech_segment(time, name); });
  }

  udp_server = std::make_unique<UDPServer>(server_port);
  udp_server->start();

  keepalive_missed = false;
  start_hid_command_listener();
  keepalive_seen = true;

  keepalive_timer = std::make_unique<Poco::Timer>(timings_.keepalive_period_ms,
                                                  timings_.keepalive_period_ms);
  keepalive_timer->start(
      Poco::TimerCallback<MainController>(*this, &MainController::keepalive_tick));

  pointer_tools().start();

  LogLine(kLogInfo) << "sizeof(OTA_HEADER):" << sizeof(OTA_HEADER) << "sizeof(OTA_HEADER):" << 4;
}

MainController::~MainController() {
  // Unlike a process that is ending anyway, a controller may be destroyed
  // while the process goes on (tests do): nothing may call into it after.
  if (keepalive_timer) keepalive_timer->stop();
  if (subscribed_) {
    EventHub& hub = event_hub();
    hub.udp_event -= concurrent_delegate(this, &MainController::on_client_request);
    hub.rtasr_event -= concurrent_delegate(this, &MainController::on_transcription_event);
    hub.hid_event -= concurrent_delegate(this, &MainController::on_device_event);
    hub.ota_event -= concurrent_delegate(this, &MainController::on_firmware_event);
  }
  stop_ota_timers();
  if (udp_server) udp_server->stop();
  stop_hid_command_listener();
  udp_server.reset();
  console_.reset();
  recorder_.reset();
  vad_recorder_.reset();
}

uint16_t MainController::listening_port() const {
  return udp_server ? udp_server->bound_port() : 0;
}

void MainController::keepalive_tick(Poco::Timer&) {
  if (ota_running) return;
  if (keepalive_seen) {
    keepalive_seen = false;
    keepalive_missed = false;
    return;
  }
  if (keepalive_missed) {
    LogLine(kLogInfo) << "keepalive timeout2";
    timings_.exit_process(113);
    return;
  }
  LogLine(kLogInfo) << "keepalive timeout";
  keepalive_missed = true;
  udp_server->stop();
  sleep_ms(timings_.server_restart_pause_ms);
  udp_server->start();
}

void MainController::on_transcription_event(const void*, RtasrEventArgs& args) {
  switch (args.kind) {
    case 0: {
      Json::Value data;
      data["result"] = args.text;
      data["time"] = Json::Int64(recorder_ ? recorder_->duration() : 0);
      send_to_client(client_message(kOutgoingNames[kOutRtasrResult], data));
      break;
    }
    case 1:
      send_transcription_retry(false);
      break;
    case 2:
      send_transcription_retry(true);
      break;
    default:
      break;
  }
}

// After a failed connection or authorisation: wait, then reconnect while a
// transcribed recording is running.
void MainController::send_transcription_retry(bool announce_timeout) {
  sleep_ms(timings_.transcription_retry_pause_ms);
  if (auto_tran == 0 || !recorder_ || !recorder_->is_recording() || recorder_->is_paused()) {
    return;
  }
  if (announce_timeout) send_to_client(client_message(kOutgoingNames[kOutRtasrTimeout]));
  std::string user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_id;
  }
  transcription_client().connect(user);
}

void MainController::on_console_event(int code, const std::string& text) {
  switch (code) {
    case 1:
      LogLine(kLogInfo) << "PAET_READY";
      if (console_) console_->wakeup();
      break;
    case 2:
      LogLine(kLogInfo) << "PAET_WORKING";
      if (console_) console_->start();
      send_to_client(client_message(kOutgoingNames[kOutStartOrna]));
      break;
    case 3:
      LogLine(kLogInfo) << "PAET_IDLE";
      send_to_client(client_message(kOutgoingNames[kOutStopOrna]));
      break;
    case 4: {
      LogLine(kLogInfo) << text;
      Json::Value data;
      data["result"] = text;
      send_to_client(client_message(kOutgoingNames[kOutOrnaResult], data));
      break;
    }
    default:
      break;
  }
}

void MainController::on_speech_segment(int time, const std::string& file_name) {
  Json::Value data;
  data["time"] = Json::Int64(time);
  data["img"] = file_name;
  send_to_client(client_message(kOutgoingNames[kOutVadCapture], data));
}

void MainController::on_recorder_event(int time) {
  if (vad_recorder_) vad_recorder_->snapshot(time, false);
}
