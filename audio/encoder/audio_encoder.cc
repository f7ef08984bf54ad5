#include "audio/encoder/audio_encoder.h"

void AudioEncoder::set_file(const std::string& path, bool gain_control) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  settings_.path = path;
  settings_.gain_control = gain_control;
}

AudioEncoder::FileSettings AudioEncoder::file_settings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}
