#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"

// The speech-segment recorder: slide snapshots during a recording. Each
// snapshot captures the monitor that shows the presentation once the screen
// stands still, and keeps it, as a JPEG file in the recording's "vad"
// folder with a line in that folder's vad.json, when the slide differs from
// the last one kept; the callback then hears of it.
//
// Every method is safe from any thread and returns without waiting for a
// snapshot (set_dir makes a folder). Snapshots run one after another on the
// recorder's own thread, in the order they were asked for.
class TovinVADRecoder {
 public:
  using Callback = std::function<void(int time, const std::string& file_name)>;
  virtual ~TovinVADRecoder() = default;
  // Starts a new series of snapshots, those of the recording in `folder`:
  // their folder is `folder` + "/vad", made here when missing (one level).
  // The first snapshot of a series is always kept. `compress` halves (and
  // more) monitors wider than 2000 pixels.
  virtual void set_dir(const std::string& folder, bool compress) = 0;
  // Asks for a snapshot at recording time `time` (ms); `fine` makes smaller
  // changes count. It belongs to the series of the last set_dir. False when
  // it cannot be taken at all (no screen, no thread).
  virtual bool snapshot(int time, bool fine) = 0;
  // Called on the recorder's thread with the time and the bare file name of
  // every snapshot kept.
  virtual void set_callback(Callback callback) = 0;
};

// The recorder on `env`'s screen (env outlives it); it takes no snapshot
// when the environment has no screen to read.
std::unique_ptr<TovinVADRecoder> create_vad_recorder(platform::Env& env);
