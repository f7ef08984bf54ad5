#pragma once
#include <Poco/Timer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/tovin_audio_recoder.h"
#include "audio/tovin_vad_recoder.h"
#include "clientlink/udp_server.h"
#include "device/firmware/ota_header.h"
#include "events/event_args.h"
#include "service/service_components.h"
#include "speech/tovin_orna_console.h"

// The waits of the controller. The service uses the defaults; tests shorten
// them.
struct ControllerTimings {
  long keepalive_period_ms = 30000;
  long server_restart_pause_ms = 1000;
  long transcription_retry_pause_ms = 1000;
  long version_query_pause_ms = 1000;  // between the four version queries
  long ota_link_pause_ms = 2000;       // before re-asking a rebooted pen
  long ota_first_check_ms = 5000;      // firmware supervision: first tick
  long ota_check_period_ms = 2000;     // ... and then every
  long ota_timeout_ms = 120000;        // gives up after this long without link change
  long ota_command_pause_ms = 1000;    // before each of the two update commands
  long page_turn_delay_ms = 500;       // from the last page turn to its snapshot
};

// The one object that reacts to everything that happens: client requests,
// device events, hot keys, transcription and firmware-update events. It
// drives the process's components and owns the recording pipeline, the
// speech-segment recorder and the voice console. It also supervises the
// client link: a client that sends nothing for two keep-alive periods ends
// the process with 113 (through the environment's exit_process).
//
// Construct, start and destroy on the main thread. The handlers run on the
// threads that raise their events, several at once (each says which and
// whether it blocks), so every shared field is atomic or guarded by
// `mutex_`. Pauses are sleeps of the environment's clock.
class MainController {
 public:
  // `components` (and the environment and hub it was built on) outlive the
  // controller.
  MainController(ServiceComponents& components, int server_port, int client_port, int http_port,
                 ControllerTimings timings = {});
  ~MainController();
  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

  // Ends leftover effect programs, subscribes the handlers, starts the
  // UDP server, the device-event listener, the keep-alive timer and the
  // pointer tools. Main thread, once.
  void start();

  // Client requests: a thread of the hub's pool, several at once; a
  // keep-alive on the UDP receive thread, where it never blocks. Blocks for
  // what the request does: the version check sleeps between its four
  // queries (one check at a time: a repeat meanwhile is ignored),
  // "ota_start" for the whole package check and upload, the recorder
  // requests while the pipeline starts or finishes its file.
  void on_client_request(const void* sender, UDPEventArgs& args);
  // Transcription events: the raising thread. Kinds 1 and 2 sleep the
  // retry pause before reconnecting.
  void on_transcription_event(const void* sender, RtasrEventArgs& args);
  // Device events: the hub's in-order queue for reports (one at a time, in
  // the order the device sent them), the main thread for arrival and
  // removal. Report 21 and a status with the link up during an update sleep
  // the link pause.
  void on_device_event(const void* sender, HIDEventArgs& args);
  // Hot keys: page turns from the keyboard hook (main thread; they only arm
  // page_timer, stopping the one before, whose tick may be running), the
  // pointer tools' mode changes and triple presses (their thread; sends a
  // notification). Never blocks longer than a running tick.
  void on_hotkey(const void* sender, HotkeyEventArgs& args);
  // Pointer positions: the pointer tools' thread, when an effect starts or
  // ends; sends "hck_mouse_start" or "hck_mouse_end". Never blocks.
  void on_pointer_position(const void* sender, MouseEventArgs& args);
  // Examines component args.kind of a running update and those after it
  // that are current; sends the update commands for the first that is not
  // (sleeping twice ota_command_pause_ms). The raising thread.
  void on_firmware_event(const void* sender, OTAEventArgs& args);

  // Callbacks handed to the components; their threads, never blocking.
  void on_console_event(int code, const std::string& text);
  void on_speech_segment(int time, const std::string& file_name);
  void on_recorder_event(int time);

  // One keep-alive check: the keep-alive timer runs it every period. A
  // period without any request rebuilds the UDP server (sleeping the
  // restart pause) and restarts the device-event listener if "app_exit"
  // stopped it, so a client that comes back finds the whole service; a
  // second in a row ends the recording (shut_down) and the process with
  // 113. Nothing while a firmware update runs. Any thread, one at a time.
  void check_keepalive();

  // The process is about to end: a running recording is finished as
  // "stop_recorder" would (the client hears its length) and no recording
  // starts from now on. Any thread but a recording request's; blocks until
  // the file is complete.
  void shut_down();

  // The UDP port actually listened on (differs from server_port only when
  // that was 0).
  uint16_t listening_port() const;

 private:
  void keepalive_tick(Poco::Timer& timer);
  // Hot keys (hotkeys.cc).
  void arm_page_timer();
  void page_turn_tick(Poco::Timer& timer);
  void send_transcription_retry(bool announce_timeout);
  // Sends a device command (codes in device/pen_protocol.h); nothing goes
  // out while the connection is not running.
  void send_device_command(const HidCommand& command);
  // The same for a command whose data is one byte (or none).
  void send_device_command(uint32_t code, uint8_t length, uint8_t first_byte = 0);

  // Client requests (client_commands.cc).
  void report_device_status();
  void check_versions();
  void check_storage();
  void exit_app();
  void start_firmware_update(const UDPEventArgs& args);

  // Firmware update (firmware_update.cc).
  void log_package_header(const OTA_HEADER& header);
  // The component to examine next, -1 when the walk stops here.
  int examine_component(int component);
  void send_update_commands(int component);
  void start_ota_timer();
  void ota_tick(Poco::Timer& timer);
  // Stops and releases ota_timer; `ticking` is the timer whose tick calls
  // (null from any other thread), which only ends its own timer.
  void end_ota_timer(Poco::Timer* ticking);
  // Stops every firmware timer; not from a firmware tick.
  void stop_ota_timers();
  void switch_laser(const Json::Value& data);
  void switch_cdrom(const Json::Value& data);
  bool recording() const;

  // Recording requests (recorder_commands.cc). All but send_record_time
  // hold recording_mutex_.
  void start_recording(const Json::Value& data);
  void stop_recording();
  void pause_recording();
  void resume_recording();
  void send_record_time();
  // With recording_mutex_ held: answers a start of the running recording
  // with its start time and folder.
  void repeat_start_reply();
  // With recording_mutex_ held: tells the client that the recording into
  // `path` (as it sent it) could not start.
  void report_failed_start(const std::string& path);
  // With recording_mutex_ held: stops the pipeline and the transcription;
  // the recorded length.
  uint32_t stop_pipeline();
  // With recording_mutex_ held: stops a running recording and sends its
  // length as "stop_recorder".
  void end_recording();

  // Device events (device_events.cc).
  void on_device_info(const HIDEventArgs& args);
  void on_version_info(const HIDEventArgs& args);
  void on_version_during_update(int component, const std::string& name);
  void on_version_for_check(int component, const std::string& name);
  void on_status(const HIDEventArgs& args);
  void on_storage(const HIDEventArgs& args);
  void on_link_lost();
  // "dongle removed", with the serial number when it was known.
  void log_dongle_removed();
  void link_up_step();
  // Stores a reported image name in its component's field of device_header.
  void store_component_name(int component, const std::string& name);

  ServiceComponents& components_;
  platform::Env& env_;
  EventHub& hub_;
  const int32_t server_port;
  const int32_t http_port;
  const ControllerTimings timings_;

  std::unique_ptr<Poco::Timer> keepalive_timer;
  std::mutex keepalive_mutex_;  // one keep-alive check at a time
  // ota_timer is set by "ota_start" and ended from the handler's or its own
  // tick's thread: both go through ota_timer_mutex_, and stop() runs outside
  // it. Timers ended by their own tick wait in retired_ota_timers_.
  std::mutex ota_timer_mutex_;
  std::unique_ptr<Poco::Timer> ota_timer;
  std::vector<std::unique_ptr<Poco::Timer>> retired_ota_timers_;
  std::mutex page_timer_mutex_;  // page_timer is replaced and ended under it
  std::unique_ptr<Poco::Timer> page_timer;
  std::atomic<bool> keepalive_seen{false};
  std::atomic<bool> keepalive_missed{false};
  std::atomic<uint32_t> link_time{0};
  std::atomic<bool> expect_version{false};
  std::unique_ptr<UDPServer> udp_server;
  std::atomic<uint32_t> record_length{0};
  std::atomic<bool> usb_linked{false};
  std::atomic<bool> sn_known{false};
  std::atomic<bool> ble_linked{false};
  std::atomic<bool> ota_link_wait{false};
  std::atomic<bool> ota_running{false};
  std::atomic<int32_t> version_reports{0};
  std::atomic<bool> version_check_running_{false};  // "ota_version_check" in progress
  std::atomic<int32_t> ota_step{0};
  std::atomic<int32_t> auto_tran{0};

  mutable std::mutex mutex_;  // guards the texts and headers below
  std::string data_path;
  std::string best_version;
  std::string ota_path;
  OTA_HEADER ota_header{};
  OTA_HEADER device_header{};
  std::string user_id;
  std::string sn;

  std::mutex recording_mutex_;  // one recording request at a time
  bool closing_ = false;        // guarded by recording_mutex_

  std::unique_ptr<TovinORNAConsole> console_;
  std::unique_ptr<TovinAudioRecoder> recorder_;
  std::unique_ptr<TovinVADRecoder> vad_recorder_;
  bool subscribed_ = false;
};
