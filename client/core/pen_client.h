#pragma once
#include <json/value.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "client/core/desktop_seams.h"
#include "client/core/pen_state.h"
#include "client/core/reply_waiter.h"
#include "client/core/service_link.h"
#include "client/core/service_supervisor.h"
#include "platform/env.h"

// What a recording is made with: the "record_settings" of start_recorder.
struct RecordSettings {
  bool noise = true;     // the speech enhancer on both microphones
  bool gain = true;      // gain control
  bool captions = false; // live transcription ("autoTran")
};

struct ClientSettings {
  std::string talks_root;        // where talk folders are made
  RecordSettings record;
  bool voice_commands = true;    // the voice key arms the voice console
};

// How long the client waits for the service's answers.
struct AnswerLimits {
  std::chrono::milliseconds answer{2000};   // most replies
  std::chrono::milliseconds finish{15000};  // stop_recorder: the file is completed first
  // How long after a start reply an unasked stop_recorder with length 0
  // means the file could not be made.
  std::chrono::milliseconds start_failure{2000};
};

// The client's logic, without a widget: it runs the service, keeps the
// picture of the pen (PenState) from what the service says, answers the
// pen's keys, acts on voice commands and carries out the menu's actions,
// each request's answer awaited with a time limit. Event-loop thread only.
class PenClient : public QObject {
  Q_OBJECT
 public:
  using Limits = AnswerLimits;

  // `page_keys` and `notifier` may be null (no desktop); they must outlive
  // this object.
  PenClient(platform::Env& env, ServiceSupervisor::Options service, ClientSettings settings,
            PageKeys* page_keys, Notifier* notifier, Limits limits = Limits{});
  ~PenClient() override;

  // Opens the link and starts the service; false with the reason in `error`.
  bool start(std::string* error);
  const PenState& state() const { return state_; }
  const ClientSettings& settings() const { return settings_; }
  void set_settings(const ClientSettings& settings);
  // The running service's process id, 0 when none runs.
  long long service_pid() const { return supervisor_.running() ? supervisor_.service_pid() : 0; }
  // The client's clock, that of PenState's since_ms.
  int64_t now_ms() const { return clock_.elapsed(); }

  // The menu's actions (the pen's keys and voice commands do the same).
  void start_recording();
  void pause_recording();
  void resume_recording();
  void stop_recording();
  void set_pointer_mode(int type);
  void set_voice_commands(bool on);
  // Sends app_exit, waits for a running recording to be finished and ends
  // the service; `quit_done` follows.
  void quit();

  // For the dialogs: requests and their awaited answers.
  ServiceLink& link() { return link_; }
  ReplyWaiter& waiter() { return waiter_; }
  // The firmware dialog reports the update's course here, so that the
  // tray shows it; an end (done, failed) is also a desktop notification
  // with `message`.
  void set_firmware(PenState::Firmware firmware, int step, const std::string& message = "");

 signals:
  void state_changed();
  // A recording could not start, or ended without being asked to; `folder`
  // is the talk folder concerned.
  void recording_failed(const QString& why, const QString& folder);
  // A message from the service, after the client has acted on it.
  void message(const std::string& name, const Json::Value& data);
  void quit_done();

 private:
  void on_message(const std::string& name, const Json::Value& data);
  void on_service_started();
  void on_service_ended(const QString& why);
  void on_unasked_stop(const Json::Value& data);
  void on_late_start(const Json::Value& data);
  void on_voice_result(const Json::Value& data);
  void on_start_answer(const std::string& folder, std::optional<Json::Value> answer);
  void fail_start(const std::string& why, const std::string& folder);
  void notice_pen_changes(const PenState& before);
  Json::Value start_request(const std::string& folder) const;
  void changed() { emit state_changed(); }

  ServiceLink link_;
  ReplyWaiter waiter_;
  ServiceSupervisor supervisor_;
  ClientSettings settings_;
  PageKeys* const page_keys_;
  Notifier* const notifier_;
  const Limits limits_;
  PenState state_;
  QElapsedTimer clock_;
  int64_t start_reply_ms_ = -1;  // when the last start reply came
  bool voice_armed_ = false;     // we sent start_orna
  bool battery_warned_ = false;
  // The presenter's pointer mode to ask a restarted service for once the
  // pen is linked (0: none).
  int mode_to_restore_ = 0;
};
