#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"

// The speech-segment recorder: slide snapshots during a recording.
class TovinVADRecoder {
 public:
  using Callback = std::function<void(int time, const std::string& file_name)>;
  virtual ~TovinVADRecoder() = default;
  virtual void set_dir(const std::string& folder, bool compress) = 0;
  // Returns true when a snapshot thread was started.
  virtual bool snapshot(int time, bool fine) = 0;
  virtual void set_callback(Callback callback) = 0;
};

// The recorder in environment `env`, which outlives it; null when it
// cannot be created.
std::unique_ptr<TovinVADRecoder> create_vad_recorder(platform::Env& env);
