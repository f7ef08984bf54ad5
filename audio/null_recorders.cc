// Placeholders until the recording pipeline and the speech-segment recorder
// are built: they record nothing and say so.
#include "audio/tovin_audio_recoder.h"
#include "audio/tovin_vad_recoder.h"

namespace {

class NullAudioRecorder final : public TovinAudioRecoder {
 public:
  void set_params(const std::string&, bool, bool) override {}
  uint32_t start() override { return 0; }
  uint32_t stop() override { return 0; }
  uint32_t pause() override { return 0; }
  uint32_t resume() override { return 0; }
  bool is_paused() override { return false; }
  bool is_recording() override { return false; }
  uint32_t duration() override { return 0; }
  void set_callback(std::function<void(int)>) override {}
};

class NullVadRecorder final : public TovinVADRecoder {
 public:
  void set_dir(const std::string&, bool) override {}
  bool snapshot(int, bool) override { return false; }
  void set_callback(Callback) override {}
};

}  // namespace

std::unique_ptr<TovinAudioRecoder> create_usb_audio_recorder() {
  return std::make_unique<NullAudioRecorder>();
}

std::unique_ptr<TovinVADRecoder> create_vad_recorder() {
  return std::make_unique<NullVadRecorder>();
}
