#pragma once
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "audio/capture/sound_recorder.h"
#include "speech/orna/orna.h"
#include "speech/orna_agent_slot.h"
#include "speech/orna_listener.h"
#include "speech/sound_in_thread.h"
#include "speech/tovin_orna_console.h"

// The voice console over an engine: init makes an agent from the
// configuration file, the engine's state changes reach the callback, and
// start feeds the agent the pen's (or a microphone's) audio until stop.
//
// Thread rules: every method is safe from any thread, the callback's
// included (it may call wakeup and start). stop waits for the audio
// thread, which sends the end of the audio and destroys the agent; the
// destructor stops and destroys what is left.
class ORNAConsole final : public TovinORNAConsole {
 public:
  struct Setup {
    std::string module_directory;  // the service's folder, with a trailing "/"
    std::string appid;             // the engine's login
    std::ostream* out = &std::cout;  // where the console lines go
  };

  // `engine` outlives the console; `source` may be null (no audio flows).
  ORNAConsole(orna::Engine& engine, std::unique_ptr<ITovinSoundRecorder> source,
              bool use_device_audio, Callback callback, Setup setup);
  ~ORNAConsole() override;

  // A new agent from the configuration; one made by an earlier init is
  // destroyed rather than left running.
  void init() override;
  void wakeup() override;
  void release() override;
  void start() override;
  void stop() override;

 private:
  void write(const std::string& line);

  orna::Engine& engine_;
  const Setup setup_;
  TovinORNAListener listener_;
  AgentSlot agent_;
  std::unique_ptr<SoundInThread> audio_thread_;
  std::mutex start_mutex_;  // orders start and stop; never held while waiting
  bool started_ = false;    // guarded by start_mutex_
};
