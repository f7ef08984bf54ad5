#pragma once
#include <chrono>
#include <memory>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

// A live source of 16-bit PCM, read by pulling fixed-size chunks. Every
// method is safe from any thread; delete only after `stop`.
class ITovinSoundRecorder {
 public:
  virtual ~ITovinSoundRecorder() = default;
  // Microphone: true once any audio has arrived (never cleared).
  // Pen: true from start until stop.
  virtual bool is_active() = 0;
  // Begins capture; true on success.
  virtual bool start() = 0;
  // Ends capture and discards what is buffered.
  virtual void stop() = 0;
  // Takes exactly `size` bytes when more than `size` are buffered: sets
  // `*got` (when given) to `size` and returns how many bytes are still
  // buffered. With too little buffered nothing moves and `*got` is 0; the
  // microphone then returns the buffered count, the pen 0. -1, with nothing
  // moved, when `out` is null or `size` is below 1. The test and the take
  // are one step, so a concurrent stop never leaves a chunk half taken.
  virtual int read(unsigned char* out, int size, int* got) = 0;
  // Blocks until a read of `size` bytes would take them, `timeout` passes
  // or wake_reader is called; true when the bytes are there. A consumer
  // waits here for the audio's arrival instead of polling read.
  virtual bool wait_readable(int size, std::chrono::milliseconds timeout) = 0;
  // Ends the wait_readable in progress, or the next one when none is, so
  // that a consumer's stop or pause never waits out a timeout.
  virtual void wake_reader() = 0;
};

// The PC's capture device of `env` (the settings file's, else "default"):
// 16 kHz, 16-bit, mono from every caller. Null when it cannot be created.
std::unique_ptr<ITovinSoundRecorder> create_sound_recorder(platform::Env& env, int rate, int bits,
                                                           int channels);

// The pen's microphones through the HID connection `usb`, which outlives
// the source: 16 kHz, 16-bit, two interleaved channels (left first). Null
// when it cannot be created.
std::unique_ptr<ITovinSoundRecorder> create_usb_sound_recorder(ITovinUSBApi& usb);
