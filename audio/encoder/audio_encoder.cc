/*
 * Keeps the file settings and the last open error behind one mutex, so set_file and error_text
 * work from any thread while subclasses read the path and flag as one consistent pair.
 */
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

std::string AudioEncoder::error_text() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return error_text_;
}

void AudioEncoder::set_error_text(const std::string& text) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  error_text_ = text;
}
