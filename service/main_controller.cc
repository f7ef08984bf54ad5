/*
 * Builds the voice console, the audio recorder and the speech-segment recorder at construction,
 * then start wires six hub events, the components' callbacks, the UDP server, the device-event
 * listener, the keep-alive timer and the pointer tools. The destructor stops the timers,
 * unsubscribes, stops the servers and releases the components. The keep-alive timer drives
 * check_keepalive, which reads keepalive_seen and keepalive_missed, while transcription and
 * console events become client replies.
 */
#include "service/main_controller.h"

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "events/concurrent_delegate.h"
#include "log/log_line.h"
#include "log/rate_limited_line.h"
#include "pointer/effect_programs.h"
#include "pointer/pointer_modes.h"
#include "service/transcription_result.h"

MainController::MainController(ServiceComponents& components, int server_port_arg,
                               int client_port_arg, int http_port_arg, ControllerTimings timings)
    : components_(components),
      env_(components.env),
      hub_(components.hub),
      server_port(server_port_arg),
      http_port(http_port_arg),
      timings_(timings) {
  set_client_port(client_port_arg);
  // The callback captures this; console_ is reset in the destructor, so the console ends before
  // the controller does.
  console_ = create_usb_orna_console(
      env_, components_.usb,
      [this](int code, const std::string& text) { on_console_event(code, text); });
  recorder_ =
      create_usb_audio_recorder(env_, components_.usb, components_.enhancer_model.model());
  vad_recorder_ = create_vad_recorder(env_);
}

void MainController::start() {
  // Any effect program left over from an earlier run goes first.
  EffectPrograms::end_leftovers(env_);

  EventHub& hub = hub_;
  hub.udp_event += concurrent_delegate(this, &MainController::on_client_request);
  hub.rtasr_event += concurrent_delegate(this, &MainController::on_transcription_event);
  hub.hid_event += concurrent_delegate(this, &MainController::on_device_event);
  hub.ota_event += concurrent_delegate(this, &MainController::on_firmware_event);
  hub.hotkey_event += concurrent_delegate(this, &MainController::on_hotkey);
  hub.mouse_event += concurrent_delegate(this, &MainController::on_pointer_position);
  // The destructor removes the six delegates only when this is set, that is, only after start ran.
  subscribed_ = true;

  if (recorder_) recorder_->set_callback([this](int time) { on_recorder_event(time); });
  if (vad_recorder_) {
    vad_recorder_->set_callback(
        [this](int time, const std::string& name) { on_speech_segment(time, name); });
  }

  udp_server = std::make_unique<UDPServer>(server_port, hub_, env_);
  udp_server->start();

  // Starting with keepalive_seen set makes the first tick count as a seen period. A client silent
  // from start sees the socket rebuilt at the second tick (60 s with the defaults) and the process
  // end at the third (90 s).
  keepalive_missed = false;
  components_.hid_listener.start();
  keepalive_seen = true;

  // The period serves as both the first delay and the interval.
  keepalive_timer = std::make_unique<Poco::Timer>(timings_.keepalive_period_ms,
                                                  timings_.keepalive_period_ms);
  keepalive_timer->start(
      Poco::TimerCallback<MainController>(*this, &MainController::keepalive_tick));

  components_.pointer->start();

  LogLine(kLogInfo) << "sizeof(OTA_HEADER):" << sizeof(OTA_HEADER) << "sizeof(OTA_HEADER):" << 4;
}

MainController::~MainController() {
  // Unlike a process that is ending anyway, a controller may be destroyed
  // while the process goes on (tests do): nothing may call into it after.
  if (keepalive_timer) keepalive_timer->stop();
  if (subscribed_) {
    EventHub& hub = hub_;
    hub.udp_event -= concurrent_delegate(this, &MainController::on_client_request);
    hub.rtasr_event -= concurrent_delegate(this, &MainController::on_transcription_event);
    hub.hid_event -= concurrent_delegate(this, &MainController::on_device_event);
    hub.ota_event -= concurrent_delegate(this, &MainController::on_firmware_event);
    hub.hotkey_event -= concurrent_delegate(this, &MainController::on_hotkey);
    hub.mouse_event -= concurrent_delegate(this, &MainController::on_pointer_position);
  }
  {
    // arm_page_timer replaces page_timer under the same mutex, so the stop here cannot race a
    // replacement.
    std::lock_guard<std::mutex> lock(page_timer_mutex_);
    if (page_timer) page_timer->stop();
  }
  stop_ota_timers();
  if (udp_server) udp_server->stop();
  components_.hid_listener.stop();
  udp_server.reset();
  console_.reset();
  recorder_.reset();
  vad_recorder_.reset();
}

uint16_t MainController::listening_port() const {
  // 0 before start has created the server.
  return udp_server ? udp_server->bound_port() : 0;
}

void MainController::keepalive_tick(Poco::Timer&) { check_keepalive(); }

void MainController::check_keepalive() {
  // Ticks and any other callers are serialised here, so the flag updates below never interleave.
  std::lock_guard<std::mutex> lock(keepalive_mutex_);
  // While an update runs, the flags stay as they are: the update's silence neither rebuilds the
  // socket nor ends the process.
  if (ota_running) return;
  // A seen period clears both flags, so a quiet period that follows a busy one only rebuilds the
  // socket.
  if (keepalive_seen) {
    keepalive_seen = false;
    keepalive_missed = false;
    return;
  }
  if (keepalive_missed) {
    LogLine(kLogInfo) << "keepalive timeout2";
    LogLine(kLogInfo) << "no request from the client for " << 2 * timings_.keepalive_period_ms
                      << " ms: the service ends with status 113";
    // The recording is finished and its length sent before exit_process, so the file is complete
    // when the process ends.
    shut_down();
    env_.exit_process(113);
    return;
  }
  LogLine(kLogInfo) << "keepalive timeout";
  LogLine(kLogInfo) << "no request from the client for " << timings_.keepalive_period_ms
                    << " ms: the UDP socket is rebuilt";
  // Set before the rebuild, so the next quiet tick takes the exit branch.
  keepalive_missed = true;
  udp_server->stop();
  env_.sleep_ms(timings_.server_restart_pause_ms);
  udp_server->start();
  // "app_exit" stopped the device-event listener too; without it device
  // answers would never reach a client that comes back.
  if (!components_.hid_listener.running()) components_.hid_listener.start();
}

void MainController::send_device_command(const HidCommand& command) {
  components_.usb.send_command(command);
}

void MainController::send_device_command(uint32_t code, uint8_t length, uint8_t first_byte) {
  send_device_command(make_hid_command(code, length, first_byte));
}

void MainController::on_transcription_event(const void*, RtasrEventArgs& args) {
  switch (args.kind) {
    // The result carries the recorder's current duration, or 0 without a recorder; cut reports
    // whether rtasr_result_data shortened the text.
    case 0: {
      bool cut = false;
      const Json::Value data =
          rtasr_result_data(args.text, recorder_ ? recorder_->duration() : 0, &cut);
      if (cut) {
        // The server decides how often this happens.
        static RateLimitedLine cut_line(kLogWarning);
        cut_line.write([&] {
          return "rtasr_result: a result of " + std::to_string(args.text.size()) +
                 " bytes was cut to fit one datagram";
        });
      }
      send_reply(kOutRtasrResult, data);
      break;
    }
    // Kinds 1 and 2 both reconnect; only kind 2 also sends "rtasr_timeout".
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
  // The checks come after the pause, so a recording stopped or paused during it gets no reconnect.
  env_.sleep_ms(timings_.transcription_retry_pause_ms);
  if (auto_tran == 0 || !recorder_ || !recorder_->is_recording() || recorder_->is_paused()) {
    return;
  }
  if (announce_timeout) send_reply(kOutRtasrTimeout);
  std::string user;
  {
    // user_id is copied under mutex_, so connect runs without holding the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_id;
  }
  components_.transcription->connect(user);
}

void MainController::on_console_event(int code, const std::string& text) {
  // Codes 1 to 4 follow the console through ready, working, idle and a result. Code 1 wakes it,
  // code 2 starts it and tells the client, code 3 only tells the client, and code 4 forwards the
  // text as "result". Any other code is ignored.
  switch (code) {
    case 1:
      LogLine(kLogInfo) << "PAET_READY";
      if (console_) console_->wakeup();
      break;
    case 2:
      LogLine(kLogInfo) << "PAET_WORKING";
      if (console_) console_->start();
      send_reply(kOutStartOrna);
      break;
    case 3:
      LogLine(kLogInfo) << "PAET_IDLE";
      send_reply(kOutStopOrna);
      break;
    case 4: {
      LogLine(kLogInfo) << text;
      Json::Value data;
      data["result"] = text;
      send_reply(kOutOrnaResult, data);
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
  send_reply(kOutVadCapture, data);
}

void MainController::on_recorder_event(int time) {
  // Every recorder event asks for a snapshot at the event's time; without a speech-segment
  // recorder it does nothing.
  if (vad_recorder_) vad_recorder_->snapshot(time, false);
}
