// Placeholder until the speech-segment recorder is built: it takes no
// snapshots.
#include "audio/tovin_vad_recoder.h"

namespace {

class NullVadRecorder final : public TovinVADRecoder {
 public:
  void set_dir(const std::string&, bool) override {}
  bool snapshot(int, bool) override { return false; }
  void set_callback(Callback) override {}
};

}  // namespace

std::unique_ptr<TovinVADRecoder> create_vad_recorder(platform::Env&) {
  return std::make_unique<NullVadRecorder>();
}
