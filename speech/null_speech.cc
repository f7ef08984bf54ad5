// Placeholders until the voice console and the transcription client are
// built: the console does nothing and no transcription session can open.
#include "speech/tovin_orna_console.h"
#include "speech/transcription_client.h"

namespace {

class NullConsole final : public TovinORNAConsole {
 public:
  void init() override {}
  void wakeup() override {}
  void release() override {}
  void start() override {}
  void stop() override {}
};

class NullTranscriptionClient final : public TranscriptionClient {
 public:
  int connect(const std::string&) override { return -1; }
  void close() override {}
};

}  // namespace

std::unique_ptr<TovinORNAConsole> create_usb_orna_console(platform::Env&, ITovinUSBApi&,
                                                          TovinORNAConsole::Callback) {
  return std::make_unique<NullConsole>();
}

std::unique_ptr<TranscriptionClient> create_transcription_client(platform::Env&, ITovinUSBApi&,
                                                                 EventHub&) {
  return std::make_unique<NullTranscriptionClient>();
}
