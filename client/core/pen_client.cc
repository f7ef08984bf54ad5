/*
 * Drives the pen service for the desktop client. ServiceSupervisor starts and restarts the
 * service, ServiceLink carries named JSON messages both ways, and ReplyWaiter matches requests to
 * answers within the AnswerLimits. Each incoming message either completes an awaited request or
 * updates PenState through apply_notification. After that, the pen's keys, voice results and
 * unasked recorder events are acted on, and the message is re-emitted. A recording moves from
 * kIdle through kStarting, kRunning or kPaused and kStopping back to kIdle, and most steps check
 * the current state first, so late or repeated answers change nothing.
 */
#include "client/core/pen_client.h"

#include <json/reader.h>
#include <pwd.h>
#include <unistd.h>

#include <QTimer>
#include <ctime>
#include <memory>

#include "client/core/service_log.h"
#include "clientlink/path_decoding.h"
#include "client/core/talk_folders.h"
#include "clientlink/path_encoding.h"

namespace {

using Recording = PenState::Recording;

// Waits for the service's log file to hold the failure's line: the log is
// written a moment after the reply leaves.
constexpr int kLogCatchUpMs = 300;

// Text over 4096 bytes, or text that fails to parse, gives a null value, which on_voice_result
// then matches to no command.
Json::Value parse_json(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (text.size() > 4096 ||
      !reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    return Json::Value();
  }
  return value;
}

// A missing or non-integer member reads as 0, so a malformed stop message looks like a
// recordLength of 0.
int64_t int_member(const Json::Value& data, const char* name) {
  const Json::Value& v = data[name];
  return v.isInt64() ? v.asInt64() : 0;
}

// Gives the last path component, or the whole string when there is no slash: "/x/talks/t1" gives
// "t1".
std::string folder_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Falls back to the numeric uid, such as "1000", when the password database has no entry.
std::string login_name() {
  const passwd* user = getpwuid(getuid());
  return user && user->pw_name ? user->pw_name : std::to_string(getuid());
}

// The pointer modes a voice command names, by laser_switch type.
int pointer_mode_of_command(const std::string& command) {
  if (command == "laser") return 0;
  if (command == "spotlight") return 2;
  if (command == "magnifier") return 3;
  if (command == "mouse") return 4;
  // -1 marks any other command, which on_voice_result takes as not a pointer command.
  return -1;
}

}  // namespace

PenClient::PenClient(platform::Env& env, ServiceSupervisor::Options service,
                     ClientSettings settings, PageKeys* page_keys, Notifier* notifier,
                     Limits limits)
    : link_(env),
      supervisor_(link_, std::move(service)),
      settings_(std::move(settings)),
      page_keys_(page_keys),
      notifier_(notifier),
      limits_(limits) {
  // The clock starts at construction, so now_ms, since_ms and start_reply_ms_ all count from here.
  clock_.start();
  connect(&link_, &ServiceLink::message_received, this, &PenClient::on_message);
  connect(&supervisor_, &ServiceSupervisor::ready, this, &PenClient::on_service_started);
  connect(&supervisor_, &ServiceSupervisor::ended, this, &PenClient::on_service_ended);
  // Only the delay is recorded. The service state stays as on_service_ended left it until ready
  // fires.
  connect(&supervisor_, &ServiceSupervisor::restart_scheduled, this, [this](int delay_ms) {
    state_.restart_in_ms = delay_ms;
    changed();
  });
  connect(&supervisor_, &ServiceSupervisor::stopped, this, &PenClient::quit_done);
}

PenClient::~PenClient() = default;

bool PenClient::start(std::string* error) {
  // When the link cannot open, start returns before the supervisor is started.
  if (!link_.open(error)) return false;
  supervisor_.start();
  return true;
}

void PenClient::set_settings(const ClientSettings& settings) {
  settings_ = settings;
  // stop_orna is sent only when the console was armed and voice commands are now off. The next
  // line disarms in that same case.
  if (!settings_.voice_commands && voice_armed_) link_.send("stop_orna");
  voice_armed_ = voice_armed_ && settings_.voice_commands;
  changed();
}

void PenClient::on_service_started() {
  // A recording that was running or paused when the service went away is reported as cut short,
  // since the reset below returns recording to its default.
  const bool cut_short =
      state_.recording == Recording::kRunning || state_.recording == Recording::kPaused;
  const int pointer_mode = state_.pointer_mode;
  const std::string folder = state_.talk_folder;
  // Everything else is reset, pen_linked included, so the pen's link must be reported anew. The
  // talk folder is kept so the last talk's location stays known.
  state_ = PenState{};
  state_.service = PenState::Service::kRunning;
  state_.talk_folder = folder;
  if (cut_short) {
    state_.recording_problem =
        "The service stopped during the recording; the file holds the talk up to then.";
  }
  // The old service's voice console is gone, so the client no longer counts it as armed.
  voice_armed_ = false;
  link_.send("dev_status");
  // A new service starts in laser mode; the presenter's choice is asked
  // for again once the pen is linked (asked before, it would be undone by
  // the pen's own mode report at the link), and shown once the service
  // confirms it.
  if (pointer_mode != 0) mode_to_restore_ = pointer_mode;
  changed();
}

void PenClient::on_service_ended(const QString& why) {
  waiter_.fail_all();
  state_.service = PenState::Service::kRestarting;
  state_.service_note = why.toStdString();
  changed();
}

void PenClient::on_message(const std::string& name, const Json::Value& data) {
  // An answer claimed by the waiter skips apply_notification and all the handling below, but
  // dialogs still receive it through message.
  if (waiter_.offer(name, data)) {
    emit message(name, data);
    return;
  }
  // The copy lets notice_pen_changes and the restore check compare the link and battery from
  // before and after this one message.
  const PenState before = state_;
  if (apply_notification(state_, name, data)) changed();
  notice_pen_changes(before);
  // Example: with mode_to_restore_ at 3 after a restart, the first message that turns pen_linked
  // on sends laser_switch type 3 and clears the wish, so later links leave the mode alone.
  if (!before.pen_linked && state_.pen_linked && mode_to_restore_ != 0) {
    set_pointer_mode(mode_to_restore_);
    mode_to_restore_ = 0;
  }
  if (name == "hck_start_recorder") {
    start_recording();
  } else if (name == "hck_stop_recorder") {
    stop_recording();
  } else if (name == "hck_dev_loss") {
    if (notifier_) notifier_->notify("Pen lost", "The pen's record key reports the pen lost.");
  } else if (name == "hck_start_orna" && settings_.voice_commands) {
    // voice_armed_ takes send's result, so after a failed send a later hck_stop_orna sends
    // nothing.
    voice_armed_ = link_.send("start_orna");
  } else if (name == "hck_stop_orna" && voice_armed_) {
    link_.send("stop_orna");
    voice_armed_ = false;
  } else if (name == "orna_result" && settings_.voice_commands) {
    on_voice_result(data);
  } else if (name == "stop_recorder") {
    on_unasked_stop(data);
  } else if (name == "start_recorder") {
    on_late_start(data);
  } else if (name == "hck_dev_arrival" || name == "hck_ble_linked") {
    link_.send("dev_status");
  }
  emit message(name, data);
}

void PenClient::notice_pen_changes(const PenState& before) {
  if (!notifier_) return;
  if (!before.pen_linked && state_.pen_linked) {
    notifier_->notify("Pen linked", pen_text(state_));
  } else if (before.pen_linked && !state_.pen_linked) {
    notifier_->notify("Pen lost", "The pen is out of reach or switched off.");
  }
  // A battery reading of 0 never warns.
  const bool low = state_.pen_linked && state_.battery > 0 && state_.battery < kLowBattery;
  if (low && !battery_warned_) {
    notifier_->notify("Pen battery low",
                      "Battery at " + std::to_string(state_.battery) + " %: charge the pen soon.");
  }
  // Warned once per fall under the line, not at every report.
  if (state_.pen_linked) battery_warned_ = low;
}

Json::Value PenClient::start_request(const std::string& folder) const {
  Json::Value settings;
  settings["compress"] = 0;
  settings["noise"] = settings_.record.noise ? 1 : 0;
  settings["gain"] = settings_.record.gain ? 1 : 0;
  settings["autoTran"] = settings_.record.captions ? 1 : 0;
  Json::Value data;
  data["data_path"] = encode_client_path(folder);
  // data_path carries the encoded full folder, while folderId is only its last component.
  data["folderId"] = folder_name(folder);
  data["record_settings"] = settings;
  // The transcription's auth string is asked for this id.
  data["userId"] = login_name();
  return data;
}

void PenClient::start_recording() {
  // A start while starting, running, paused or stopping is ignored, so a repeated key press makes
  // no second folder.
  if (state_.recording != Recording::kIdle) return;
  if (state_.service != PenState::Service::kRunning) {
    fail_start("The service is not running; try again in a moment.", "");
    return;
  }
  std::string error;
  // The folder is named from the current time. On failure, the talks root is reported as the
  // folder concerned.
  const std::string folder = make_talk_folder(settings_.talks_root, std::time(nullptr), &error);
  if (folder.empty()) {
    fail_start("The talk folder could not be made: " + error, settings_.talks_root);
    return;
  }
  // The state becomes kStarting before the send, so a key press during the wait meets the check
  // above.
  state_.recording = Recording::kStarting;
  state_.talk_folder = folder;
  state_.recording_problem.clear();
  state_.captions_unavailable = false;
  state_.last_caption.clear();
  link_.send("start_recorder", start_request(folder));
  // The folder is captured so that the answer, or the missing one, reports the folder this start
  // made.
  waiter_.await("start_recorder", limits_.answer, [this, folder](std::optional<Json::Value> answer) {
    on_start_answer(folder, std::move(answer));
  });
  changed();
}

void PenClient::on_start_answer(const std::string& folder, std::optional<Json::Value> answer) {
  // An answer that comes after the state has left kStarting, for instance after a timed-out start
  // failed, changes nothing.
  if (state_.recording != Recording::kStarting) return;
  if (!answer) {
    fail_start("The service did not answer the start of the recording.", folder);
    return;
  }
  state_.recording = Recording::kRunning;
  // started_ms is the service's time, while since_ms and start_reply_ms_ use the client's clock.
  state_.started_ms = int_member(*answer, "time");
  state_.length_ms = 0;
  state_.since_ms = now_ms();
  start_reply_ms_ = now_ms();
  changed();
}

// Called both before any request and after a missing answer or an unmade file. It returns to
// kIdle, notifies the desktop and emits recording_failed.
void PenClient::fail_start(const std::string& why, const std::string& folder) {
  state_.recording = Recording::kIdle;
  state_.recording_problem = why;
  if (notifier_) notifier_->notify("Recording could not start", why);
  changed();
  emit recording_failed(QString::fromStdString(why), QString::fromStdString(folder));
}

void PenClient::on_late_start(const Json::Value& data) {
  // A start answered after its wait ran out still records: the picture
  // follows the service, not the wait.
  if (state_.recording != Recording::kIdle || !data["data_path"].isString()) return;
  const std::string path = data["data_path"].asString();
  state_.recording = Recording::kRunning;
  // The folder is taken from the service's data_path, decoded back into a client path.
  state_.talk_folder = decode_client_path(path);
  state_.started_ms = int_member(data, "time");
  state_.length_ms = 0;
  state_.since_ms = now_ms();
  state_.recording_problem.clear();
  start_reply_ms_ = now_ms();
  changed();
}

void PenClient::on_unasked_stop(const Json::Value& data) {
  if (state_.recording == Recording::kIdle) return;
  const int64_t length = int_member(data, "recordLength");
  // Example: with start_failure at 2000 ms, a zero-length stop 1500 ms after the start reply
  // counts as an unmade file. At 2500 ms, or with any length above 0, it is an ended recording. A
  // start_reply_ms_ of -1 never counts.
  const bool at_start = start_reply_ms_ >= 0 && now_ms() - start_reply_ms_ <=
                                                    limits_.start_failure.count();
  state_.length_ms = length;
  if (length == 0 && at_start) {
    // The service could not make the file; its log says why.
    state_.recording = Recording::kStopping;
    const std::string folder = state_.talk_folder;
    // The reason is read after kLogCatchUpMs. Until then the state stays kStopping, so
    // start_recording refuses new starts.
    QTimer::singleShot(kLogCatchUpMs, this, [this, folder] {
      const std::string reason = last_open_failure(service_log_path());
      fail_start("The recording's file could not be made in " + folder +
                     (reason.empty() ? " (see the service's log)." : ": " + reason + "."),
                 folder);
    });
    return;
  }
  state_.recording = Recording::kIdle;
  state_.recording_problem = "The service ended the recording after " + clock_text(length) + ".";
  changed();
  emit recording_failed(QString::fromStdString(state_.recording_problem),
                        QString::fromStdString(state_.talk_folder));
}

void PenClient::pause_recording() {
  if (state_.recording != Recording::kRunning) return;
  link_.send("pause_recorder");
  // The pause takes effect only if its answer comes while still running, and length_ms then holds
  // the length reported so far.
  waiter_.await("pause_recorder", limits_.answer, [this](std::optional<Json::Value> answer) {
    if (!answer || state_.recording != Recording::kRunning) return;
    state_.recording = Recording::kPaused;
    state_.length_ms = int_member(*answer, "recordLength");
    changed();
  });
}

void PenClient::resume_recording() {
  if (state_.recording != Recording::kPaused) return;
  link_.send("resume_recorder");
  waiter_.await("resume_recorder", limits_.answer, [this](std::optional<Json::Value> answer) {
    if (!answer || state_.recording != Recording::kPaused) return;
    state_.recording = Recording::kRunning;
    // since_ms marks the resume, and length_ms keeps the length reported at the pause.
    state_.since_ms = now_ms();
    changed();
  });
}

void PenClient::stop_recording() {
  if (state_.recording != Recording::kRunning && state_.recording != Recording::kPaused) return;
  state_.recording = Recording::kStopping;
  link_.send("stop_recorder");
  // The callback returns to kIdle whether or not an answer came. Without one, only the problem
  // text is set, and length_ms keeps its old value.
  waiter_.await("stop_recorder", limits_.finish, [this](std::optional<Json::Value> answer) {
    state_.recording = Recording::kIdle;
    if (answer) {
      state_.length_ms = int_member(*answer, "recordLength");
    } else {
      state_.recording_problem = "The service did not confirm the end of the recording.";
    }
    changed();
  });
  changed();
}

void PenClient::set_pointer_mode(int type) {
  // Types outside 0 to 4 are dropped without sending anything.
  if (type < 0 || type > 4) return;
  Json::Value data;
  data["type"] = type;
  data["preview"] = 0;
  link_.send("laser_switch", data);
  // The checked mode follows the service's hck_laser_switch, not the wish.
}

void PenClient::set_voice_commands(bool on) {
  // Goes through set_settings so that turning voice commands off also disarms the console.
  ClientSettings settings = settings_;
  settings.voice_commands = on;
  set_settings(settings);
}

void PenClient::on_voice_result(const Json::Value& data) {
  // The result member is itself JSON text. Anything else parses to a null value and matches no
  // command.
  const Json::Value result = parse_json(data["result"].isString() ? data["result"].asString() : "");
  const std::string command =
      result.isObject() && result["command"].isString() ? result["command"].asString() : "";
  if (command == "next_slide" || command == "previous_slide") {
    if (page_keys_) page_keys_->press(command == "next_slide" ? PageKey::kNext : PageKey::kPrevious);
  } else if (command == "start_recording") {
    start_recording();
  } else if (command == "pause_recording") {
    pause_recording();
  } else if (command == "resume_recording") {
    resume_recording();
  } else if (command == "stop_recording") {
    stop_recording();
  } else if (pointer_mode_of_command(command) >= 0) {
    set_pointer_mode(pointer_mode_of_command(command));
  }
}

void PenClient::set_firmware(PenState::Firmware firmware, int step, const std::string& message) {
  state_.firmware = firmware;
  state_.firmware_step = step;
  // Only the two end states notify. kRunning steps only update the state.
  if (notifier_ && firmware == PenState::Firmware::kDone) {
    notifier_->notify("Firmware update finished", message);
  } else if (notifier_ && firmware == PenState::Firmware::kFailed) {
    notifier_->notify("Firmware update failed", message);
  }
  changed();
}

void PenClient::quit() {
  // Read first, since the service state changes below but the recording state does not.
  const bool recording =
      state_.recording == Recording::kRunning || state_.recording == Recording::kPaused;
  state_.service = PenState::Service::kStopping;
  changed();
  // With no service running there is nothing to tell, so the supervisor is stopped at once.
  if (!supervisor_.running()) {
    supervisor_.stop();
    return;
  }
  link_.send("app_exit");
  // Without a recording the supervisor stops right after app_exit. With one, it stops when
  // stop_recorder arrives or when the finish limit runs out, since the callback ignores the
  // answer.
  if (!recording) {
    supervisor_.stop();
    return;
  }
  // app_exit finishes the recording first; its stop_recorder says the file
  // is complete.
  waiter_.await("stop_recorder", limits_.finish,
                [this](std::optional<Json::Value>) { supervisor_.stop(); });
}
