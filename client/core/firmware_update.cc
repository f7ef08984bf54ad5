/*
 * Runs one firmware update through PenClient. start checks the client's state and sends ota_start
 * with the encoded package path. on_message then follows hck_ota_progress steps up to kLastStep,
 * reporting each through step_done and PenClient::set_firmware. A single-shot timer, re-armed
 * after each step, and the client's state_changed both end the update as failed when progress
 * stalls or the service leaves kRunning. end clears running_, stops the timer, records the outcome
 * in the client and emits finished.
 */
#include "client/core/firmware_update.h"

#include "clientlink/path_encoding.h"

namespace {

constexpr int kLastStep = 3;
constexpr int kFailedCheck = 11;
constexpr int kNoLink = 12;

// A member that is missing or not a string gives an empty QString, so a null value yields empty
// text for both fields.
QString text_member(const Json::Value& data, const char* name) {
  return data[name].isString() ? QString::fromStdString(data[name].asString()) : QString();
}

}  // namespace

FirmwareUpdate::FirmwareUpdate(PenClient& client, Limits limits, QObject* parent)
    : QObject(parent), client_(client), limits_(limits) {
  step_deadline_.setSingleShot(true);
  connect(&step_deadline_, &QTimer::timeout, this, [this] {
    end(false, "The pen stopped reporting the update's progress. " + advice_for_step(kFailedCheck));
  });
  connect(&client_, &PenClient::message, this, &FirmwareUpdate::on_message);
  connect(&client_, &PenClient::state_changed, this, [this] {
    // Checked only while running_, so a service restart outside an update never emits finished.
    if (running_ && client_.state().service != PenState::Service::kRunning) {
      end(false, "The service stopped during the update. " + advice_for_step(kFailedCheck));
    }
  });
}

std::string FirmwareUpdate::advice_for_step(int step) {
  if (step == kNoLink) {
    return "The dongle or the pen's radio link is missing: plug in the dongle, switch the pen "
           "on, bring it near and try again.";
  }
  return "The package was refused or the upload failed: check that the package is the pen's, "
         "keep the pen near the dongle and try again. The pen keeps its old firmware.";
}

void FirmwareUpdate::check_version() {
  client_.link().send("ota_version_check");
  client_.waiter().await("hck_ota_version", limits_.version,
                         [this](std::optional<Json::Value> answer) {
                           // A missing answer becomes a null value, so version_known still fires
                           // once, with an empty version and title.
                           const Json::Value data = answer ? *answer : Json::Value();
                           emit version_known(text_member(data, "version"),
                                              text_member(data, "title"));
                         });
}

bool FirmwareUpdate::start(const std::string& package, std::string* refusal) {
  const PenState& state = client_.state();
  if (running_) {
    *refusal = "An update is already running.";
  } else if (state.recording != PenState::Recording::kIdle) {
    *refusal = "A recording is running: stop it before updating the pen.";
  } else if (state.service != PenState::Service::kRunning) {
    *refusal = "The service is not running.";
  } else if (!state.pen_linked) {
    *refusal = "The pen is not linked: plug in the dongle and switch the pen on.";
  } else if (package.empty() || package[0] != '/') {
    *refusal = "Choose a firmware package.";
  } else {
    Json::Value data;
    data["data_path"] = encode_client_path(package);
    // A failed send leaves running_ false, so the check below returns false with the refusal set.
    running_ = client_.link().send("ota_start", data);
    if (!running_) *refusal = "The request could not be sent.";
  }
  if (!running_) return false;
  client_.set_firmware(PenState::Firmware::kRunning, -1);
  step_deadline_.start(limits_.step);
  return true;
}

void FirmwareUpdate::on_message(const std::string& name, const Json::Value& data) {
  if (!running_) return;
  // Steps 11 and 12 are handled before the range check below, which would otherwise drop them as
  // out of range.
  if (name != "hck_ota_progress" || !data["step"].isInt()) return;
  const int step = data["step"].asInt();
  if (step == kFailedCheck || step == kNoLink) {
    end(false, advice_for_step(step));
    return;
  }
  // Example: step 2 emits step_done(2), records step 2 in the client and re-arms the timer. Step 3
  // ends with success. Step 5 or -1 is ignored without re-arming.
  if (step < 0 || step > kLastStep) return;
  emit step_done(step);
  client_.set_firmware(PenState::Firmware::kRunning, step);
  if (step == kLastStep) {
    end(true, "The pen's firmware is up to date.");
  } else {
    step_deadline_.start(limits_.step);
  }
}

void FirmwareUpdate::end(bool ok, const std::string& message) {
  running_ = false;
  step_deadline_.stop();
  client_.set_firmware(ok ? PenState::Firmware::kDone : PenState::Firmware::kFailed,
                       client_.state().firmware_step, message);
  emit finished(ok, QString::fromStdString(message));
}
