#pragma once
#include <json/value.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string>

#include "client/core/pen_client.h"

struct FirmwareLimits {
  // ota_version_check asks the four components a second apart.
  std::chrono::milliseconds version{10000};
  // The longest wait for the next step; the service gives up after 120 s
  // without a radio-link change.
  std::chrono::milliseconds step{180000};
};

// A firmware update as the dialog runs it: the pen's version before, the
// package sent with ota_start, the four components' progress from
// hck_ota_progress (0 master radio, 1 master main, 2 slave radio, 3 slave
// main), and the version after. Refused while a recording runs. Event-loop
// thread only.
class FirmwareUpdate : public QObject {
  Q_OBJECT
 public:
  using Limits = FirmwareLimits;

  FirmwareUpdate(PenClient& client, Limits limits = Limits{}, QObject* parent = nullptr);

  // Asks for the installed version; `version_known` follows (empty
  // `version` when no answer came).
  void check_version();
  // Starts the update with the package at `package` (an absolute path);
  // false, with the reason in `refusal`, when it cannot start now.
  bool start(const std::string& package, std::string* refusal);
  bool running() const { return running_; }

  // What to tell the presenter about a failed step (11, 12).
  static std::string advice_for_step(int step);

 signals:
  void version_known(const QString& version, const QString& title);
  // A component is done: 0 to 3.
  void step_done(int step);
  void finished(bool ok, const QString& message);

 private:
  void on_message(const std::string& name, const Json::Value& data);
  void end(bool ok, const std::string& message);

  PenClient& client_;
  const Limits limits_;
  QTimer step_deadline_;
  bool running_ = false;
};
