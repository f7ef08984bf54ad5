// The controller's handling of the client's recording requests. They run
// one at a time (recording_mutex_), so that what a request sees of the
// pipeline still holds when it acts on it.
#include <iostream>

#include "clientlink/path_decoding.h"
#include "log/log_line.h"
#include "service/main_controller.h"
#include "service/request_data.h"

namespace {

constexpr const char* kRecordingFileName = "audio.mp3";

void send_record_length(OutgoingName name, uint32_t length) {
  Json::Value reply;
  reply["recordLength"] = Json::Int64(length);
  send_reply(name, reply);
}

void send_start_reply(uint32_t time, const std::string& data_path) {
  Json::Value reply;
  reply["time"] = Json::Int64(time);
  reply["data_path"] = data_path;
  send_reply(kOutStartRecorder, reply);
}

}  // namespace

void MainController::start_recording(const Json::Value& data) {
  if (ota_running) return;
  std::cout << "CMD_KEY_START_RECORDER" << std::endl;
  if (data.isNull()) return;
  std::lock_guard<std::mutex> recording_lock(recording_mutex_);
  if (closing_) return;
  const std::string path = data_string(data, "data_path");
  const std::string folder = decode_client_path(path);
  const std::string file = folder + "/" + kRecordingFileName;
  // A start into the file that is being recorded goes on with it: starting
  // afresh would empty the file.
  if (recorder_ && recorder_->records_to(file)) {
    repeat_start_reply();
    return;
  }
  // Any other start ends the running recording first, complete, and the
  // client hears of its end as after "stop_recorder".
  end_recording();

  {
    std::lock_guard<std::mutex> lock(mutex_);
    data_path = path;
  }
  const Json::Value& settings = data_object(data, "record_settings");
  auto_tran = data_int(settings, "autoTran");
  const bool usable = is_usable_client_path(folder);
  if (!usable) {
    LogLine(kLogError) << "start_recorder: the data_path is not a usable path";
  } else if (vad_recorder_) {
    vad_recorder_->set_dir(folder, data_int(settings, "compress") != 0);
  }
  std::optional<uint32_t> time;
  if (recorder_) {
    // An unusable path is no path: the start fails like any other that
    // cannot open its file, and nothing of the last recording shows.
    recorder_->set_params(usable ? file : std::string(), data_int(settings, "noise") != 0,
                          data_int(settings, "gain") != 0);
    time = recorder_->start();
  }
  if (!time) {
    report_failed_start(path);
    return;
  }
  if (vad_recorder_) vad_recorder_->snapshot(0, true);  // the recording's first slide
  send_start_reply(*time, path);

  if (auto_tran != 0) {
    const std::string user = data_string(data, "userId");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      user_id = user;
    }
    components_.transcription->connect(user);
  }
}

void MainController::repeat_start_reply() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = data_path;
  }
  send_start_reply(recorder_->start().value_or(0), path);
}

// The client learns it with the names it knows: the start it asked for is
// answered, and at once ended with nothing recorded.
void MainController::report_failed_start(const std::string& path) {
  record_length = 0;
  send_start_reply(env_.now_ms(), path);
  send_record_length(kOutStopRecorder, 0);
}

uint32_t MainController::stop_pipeline() {
  record_length = recorder_ ? recorder_->stop() : 0;
  components_.transcription->close();
  return record_length;
}

void MainController::end_recording() {
  if (recording()) send_record_length(kOutStopRecorder, stop_pipeline());
}

void MainController::shut_down() {
  std::lock_guard<std::mutex> recording_lock(recording_mutex_);
  closing_ = true;
  end_recording();
}

void MainController::stop_recording() {
  std::lock_guard<std::mutex> recording_lock(recording_mutex_);
  send_record_length(kOutStopRecorder, stop_pipeline());
}

void MainController::pause_recording() {
  std::lock_guard<std::mutex> recording_lock(recording_mutex_);
  record_length = recorder_ ? recorder_->pause() : 0;
  send_record_length(kOutPauseRecorder, record_length);
  components_.transcription->close();
}

void MainController::resume_recording() {
  std::lock_guard<std::mutex> recording_lock(recording_mutex_);
  if (!recording()) {
    // A stopped recording stays as it was finished, and nothing resumed: the
    // client hears that no recording runs, with the last one's length, as
    // it does after a start that could not record.
    send_record_length(kOutStopRecorder, recorder_ ? recorder_->duration() : 0);
    return;
  }
  recorder_->resume();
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
  if (auto_tran != 0 && recording()) components_.transcription->connect(user);
}

void MainController::send_record_time() {
  Json::Value reply;
  reply["time"] = Json::Int64(recorder_ ? recorder_->duration() : 0);
  send_reply(kOutRecTime, reply);
}
