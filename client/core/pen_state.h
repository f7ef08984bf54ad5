#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>

// What the client knows of the service, the dongle, the pen and the
// recording: the one picture the tray, the window and the notifications
// show. A plain value; the client controller owns the live one.
struct PenState {
  enum class Service { kStarting, kRunning, kRestarting, kStopping };
  enum class Dongle { kNone, kPresent, kFailed };
  enum class Recording { kIdle, kStarting, kRunning, kPaused, kStopping };
  enum class Firmware { kIdle, kRunning, kDone, kFailed };

  Service service = Service::kStarting;
  int restart_in_ms = 0;          // while kRestarting
  std::string service_note;       // why it last ended, for people
  Dongle dongle = Dongle::kNone;
  bool pen_linked = false;
  std::string serial;
  int battery = 0;                // per cent
  int signal = 0;
  Recording recording = Recording::kIdle;
  std::string talk_folder;        // the running or last recording's folder
  int64_t started_ms = 0;         // the service's clock at the start, as replied
  int64_t length_ms = 0;          // recorded so far (at a pause or a stop)
  int64_t since_ms = 0;           // the client's clock when length_ms was taken
  std::string recording_problem;  // why the last start or recording failed
  int pointer_mode = 0;           // laser_switch type, 0 to 4
  bool voice_listening = false;
  bool captions_unavailable = false;
  std::string last_caption;       // the last transcribed sentence
  Firmware firmware = Firmware::kIdle;
  int firmware_step = -1;         // the last step reported, 0 to 3
};

// The notifications that only change the picture (the dongle, the pen's
// link, battery and signal, pointer mode, voice console, captions). True
// when `state` changed.
bool apply_notification(PenState& state, const std::string& name, const Json::Value& data);

// The battery level under which a presenter is warned.
inline constexpr int kLowBattery = 15;

// The recording's length at `now_ms` of the client's clock.
int64_t recorded_ms(const PenState& state, int64_t now_ms);
// A short line for a tooltip or a title at `now_ms` of the client's clock:
// "Recording 12:03", "Updating firmware (step 2 of 4)", or the pen's line.
std::string summary_of(const PenState& state, int64_t now_ms);
// The dongle and the pen: "No dongle", "Dongle without pen", "Pen linked,
// battery 80 %, signal 3".
std::string pen_text(const PenState& state);
// "MM:SS" or "H:MM:SS".
std::string clock_text(int64_t ms);
// The pointer modes by laser_switch type.
const char* pointer_mode_name(int type);
