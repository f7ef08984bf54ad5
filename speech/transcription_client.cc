/*
 * Builds the process's transcription client: reads the settings file's transcription settings,
 * logs each problem they hold as a warning, and gives the settings, a sound recorder on the pen's
 * HID connection and the hub to the WebSocket client.
 */
#include "speech/transcription_client.h"

#include "audio/capture/sound_recorder.h"
#include "log/log_line.h"
#include "speech/websocket_transcription_client.h"

std::unique_ptr<TranscriptionClient> create_transcription_client(platform::Env& env,
                                                                 ITovinUSBApi& usb, EventHub& hub) {
  TranscriptionSettings settings = read_transcription_settings(env.settings_file());
  for (const std::string& problem : settings.problems) LogLine(kLogWarning) << problem;
  return std::make_unique<WebSocketTranscriptionClient>(std::move(settings),
                                                        create_usb_sound_recorder(usb), hub);
}
