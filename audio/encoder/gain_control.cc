/*
 * Wraps one WebRTC gain control instance: start replaces any old instance with a freshly
 * configured one, process runs it over whole 160-sample frames, and stop frees it.
 */
#include "audio/encoder/gain_control.h"

#include "audio/encoder/webrtc_agc.h"

namespace {

constexpr int32_t kMinLevel = 0;
constexpr int32_t kMaxLevel = 255;
constexpr uint32_t kSampleRate = 16000;
constexpr WebRtcAgcConfig kConfig = {3, 120, 1};

}  // namespace

GainControl::~GainControl() { stop(); }

bool GainControl::start() {
  // Freeing first means a restart never inherits the gain of the previous recording.
  stop();
  agc_ = WebRtcAgc_Create();
  if (agc_ == nullptr) return false;
  if (WebRtcAgc_Init(agc_, kMinLevel, kMaxLevel, kAgcModeAdaptiveDigital, kSampleRate) == 0 &&
      WebRtcAgc_set_config(agc_, kConfig) == 0) {
    return true;
  }
  // A half-configured instance is freed, so agc_ is null and process fails.
  stop();
  return false;
}

bool GainControl::process(const int16_t* in, int16_t* out, size_t samples) {
  if (agc_ == nullptr) return false;
  // Samples past the last whole frame are left unwritten in out: with 2570 samples, 16 frames are
  // processed and the last 10 are untouched.
  for (size_t at = 0; at + kFrameSamples <= samples; at += kFrameSamples) {
    const int16_t* frame_in = in + at;
    int16_t* frame_out = out + at;
    // The level outputs matter only to analog modes; the library writes
    // them regardless.
    int32_t mic_level = 0;
    uint8_t saturated = 0;
    if (WebRtcAgc_Process(agc_, &frame_in, 1, kFrameSamples, &frame_out, 0, &mic_level, 0,
                          &saturated) != 0) {
      return false;
    }
  }
  return true;
}

void GainControl::stop() {
  if (agc_ != nullptr) WebRtcAgc_Free(agc_);
  agc_ = nullptr;
}
