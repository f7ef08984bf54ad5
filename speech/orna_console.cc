#include "speech/orna_console.h"

#include "speech/orna_config.h"

ORNAConsole::ORNAConsole(orna::Engine& engine, std::unique_ptr<ITovinSoundRecorder> source,
                         bool use_device_audio, Callback callback, Setup setup)
    : engine_(engine),
      setup_(std::move(setup)),
      listener_(std::move(callback), *setup_.out),
      audio_thread_(
          std::make_unique<SoundInThread>(std::move(source), use_device_audio, agent_)) {
  engine_.setting().setORNADir(setup_.module_directory + "ORNA/");
  engine_.setting().initLogger(setup_.module_directory + "ORNA/log");
}

ORNAConsole::~ORNAConsole() {
  audio_thread_->end();
  agent_.release();
}

void ORNAConsole::init() {
  const std::string config = read_orna_config(orna_config_path(setup_.module_directory));
  const std::optional<std::string> params = orna_parameters(config, setup_.appid);
  if (!params) {
    write("orna.cfg has something wrong!");
    return;
  }
  // The earlier agent, if any, is destroyed once the new one has taken its
  // place, so a running audio thread goes on feeding the new one.
  agent_.replace(engine_.createAgent(*params, listener_));
}

void ORNAConsole::wakeup() { agent_.send(orna::kMsgWakeup, "", nullptr); }

void ORNAConsole::release() { agent_.release(); }

void ORNAConsole::start() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (started_) return;
  if (!audio_thread_->running()) audio_thread_->begin();
  started_ = true;
}

void ORNAConsole::stop() {
  {
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (!started_) return;
    started_ = false;
  }
  write("CMD_KEY_STOP_ORNA");
  // Not under the lock: the run ends by destroying the agent, whose thread
  // may be calling start at that moment.
  audio_thread_->end();
}

void ORNAConsole::write(const std::string& line) { listener_.write(line + "\n"); }
