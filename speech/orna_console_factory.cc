// The consoles the service makes: our engine, the settings file's appid,
// the console lines on standard output.
#include "audio/capture/sound_recorder.h"
#include "log/log_line.h"
#include "speech/orna/sphinx_engine.h"
#include "speech/orna_console.h"
#include "speech/voice_settings.h"

namespace {

// Shared by both factories: the settings are read afresh for each console made.
std::unique_ptr<TovinORNAConsole> create_console(platform::Env& env,
                                                 std::unique_ptr<ITovinSoundRecorder> source,
                                                 bool use_device_audio,
                                                 TovinORNAConsole::Callback callback) {
  const VoiceSettings settings = read_voice_settings(env.settings_file());
  // Problems are only logged; the console is still made with whatever appid the settings hold.
  if (!settings.problems.empty()) LogLine(kLogWarning) << settings.problems;
  ORNAConsole::Setup setup{env.module_directory(), settings.appid, &std::cout};
  // The engine is bound by reference, and ORNAConsole needs it to outlive the console.
  return std::make_unique<ORNAConsole>(orna::sphinx_engine(), std::move(source),
                                       use_device_audio, std::move(callback), std::move(setup));
}

}  // namespace

std::unique_ptr<TovinORNAConsole> create_usb_orna_console(platform::Env& env, ITovinUSBApi& usb,
                                                          TovinORNAConsole::Callback callback) {
  // Device audio is on: the audio thread reads two-channel blocks and keeps only the right
  // channel.
  return create_console(env, create_usb_sound_recorder(usb), true, std::move(callback));
}

std::unique_ptr<TovinORNAConsole> create_orna_console(platform::Env& env,
                                                      TovinORNAConsole::Callback callback) {
  // Device audio is off: each block the source gives goes to the agent as read, with no channel
  // taken.
  return create_console(env, create_sound_recorder(env, 16000, 16, 1), false,
                        std::move(callback));
}
