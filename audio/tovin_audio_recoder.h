#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/enhancer/enhancer_model.h"
#include "device/tovin_usb_api.h"
#include "platform/env.h"

// The recording pipeline: records the pen's audio into one MP3 file.
// Times are milliseconds of the environment's clock (Env::now_ms).
class TovinAudioRecoder {
 public:
  virtual ~TovinAudioRecoder() = default;
  // The file and options of the next start.
  virtual void set_params(const std::string& file_path, bool noise_suppression,
                          bool gain_control) = 0;
  // Opens the file of the last set_params and starts recording into it;
  // returns the start time, or nothing when the file cannot be opened
  // (logged at error level; nothing records then). While a recording runs,
  // changes nothing and returns its start time.
  virtual std::optional<uint32_t> start() = 0;
  // Finishes the file; returns the recorded duration, or 0 when not
  // recording.
  virtual uint32_t stop() = 0;
  // Returns the recorded duration.
  virtual uint32_t pause() = 0;
  // Returns the length of the pause, or 0. Does nothing while no recording
  // runs: a finished file is never reopened.
  virtual uint32_t resume() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_recording() = 0;
  // The recorded duration so far; after a stop, the finished file's; 0
  // after a start that failed.
  virtual uint32_t duration() = 0;
  // True while a recording runs into the file `file_path` names (the same
  // file, by whatever name).
  virtual bool records_to(const std::string& file_path) = 0;
  // Stored only.
  virtual void set_callback(std::function<void(int)> callback) = 0;
};

// The pipeline on the pen's audio from the HID connection `usb`, timed by
// `env`'s clock, its enhancer running `enhancer_model` (all three outlive
// it); null when it cannot be created.
std::unique_ptr<TovinAudioRecoder> create_usb_audio_recorder(platform::Env& env,
                                                             ITovinUSBApi& usb,
                                                             const EnhancerModel& enhancer_model);
