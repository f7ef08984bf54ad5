// The controller's handling of the client's recording requests.
#include <iostream>

#include "service/main_controller.h"
#include "clientlink/path_decoding.h"
#include "service/request_data.h"

void MainController::start_recording(const Json::Value& data) {
  if (ota_running) return;
  std::cout << "CMD_KEY_START_RECORDER" << std::endl;
  if (data.isNull()) return;
  const std::string path = data_string(data, "data_path");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    data_path = path;
  }
  const std::string folder = decode_client_path(path);
  const Json::Value& settings = data_object(data, "record_settings");
  const int compress = data_int(settings, "compress");
  const int noise = data_int(settings, "noise");
  const int gain = data_int(settings, "gain");
  auto_tran = data_int(settings, "autoTran");

  if (vad_recorder_) vad_recorder_->set_dir(folder, compress != 0);
  uint32_t time = 0;
  if (recorder_) {
    recorder_->set_params(folder + "/" + "audio.mp3", noise != 0, gain != 0);
    time = recorder_->start();
  }
  if (vad_recorder_) vad_recorder_->snapshot(0, true);  // the recording's first slide

  Json::Value reply;
  reply["time"] = Json::Int64(time);
  reply["data_path"] = path;
  send_reply(kOutStartRecorder, reply);

  if (auto_tran != 0) {
    const std::string user = data_string(data, "userId");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      user_id = user;
    }
    components_.transcription->connect(user);
  }
}

namespace {

void send_record_length(OutgoingName name, uint32_t length) {
  Json::Value reply;
  reply["recordLength"] = Json::Int64(length);
  send_reply(name, reply);
}

}  // namespace

void MainController::stop_recording() {
  record_length = recorder_ ? recorder_->stop() : 0;
  send_record_length(kOutStopRecorder, record_length);
  components_.transcription->close();
}

void MainController::pause_recording() {
  record_length = recorder_ ? recorder_->pause() : 0;
  send_record_length(kOutPauseRecorder, record_length);
  components_.transcription->close();
}

void MainController::resume_recording() {
  if (recorder_) recorder_->resume();
  std::string path;
  std::string user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = data_path;
    user = user_id;
  }
  Json::Value reply;
  // The start time of a recording that had run without a pause for the
  // recorded length.
  reply["time"] = Json::Int64(uint32_t(env_.now_ms() - record_length.load()));
  reply["data_path"] = path;
  send_reply(kOutResumeRecorder, reply);
  if (auto_tran != 0) components_.transcription->connect(user);
}

void MainController::send_record_time() {
  Json::Value reply;
  reply["time"] = Json::Int64(recorder_ ? recorder_->duration() : 0);
  send_reply(kOutRecTime, reply);
}
