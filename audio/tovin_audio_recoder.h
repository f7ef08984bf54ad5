#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

// The recording pipeline: records the pen's audio into one MP3 file.
// Times are milliseconds of the environment's clock (Env::now_ms).
class TovinAudioRecoder {
 public:
  virtual ~TovinAudioRecoder() = default;
  virtual void set_params(const std::string& file_path, bool noise_suppression,
                          bool gain_control) = 0;
  // Returns the start time.
  virtual uint32_t start() = 0;
  // Returns the recorded duration, or 0 when not recording.
  virtual uint32_t stop() = 0;
  // Returns the recorded duration.
  virtual uint32_t pause() = 0;
  // Returns the length of the pause, or 0.
  virtual uint32_t resume() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_recording() = 0;
  // The recorded duration so far.
  virtual uint32_t duration() = 0;
  // Stored only.
  virtual void set_callback(std::function<void(int)> callback) = 0;
};

// The pipeline on the pen's audio from the HID connection `usb`, timed by
// `env`'s clock (both outlive it); null when it cannot be created.
std::unique_ptr<TovinAudioRecoder> create_usb_audio_recorder(platform::Env& env,
                                                             ITovinUSBApi& usb);
