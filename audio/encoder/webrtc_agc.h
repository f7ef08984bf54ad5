#pragma once
// The legacy automatic gain control inside libwebrtc_audio_processing 0.3.
// The library exports these functions but installs no header for them, so
// they are declared here to match its exported ABI (System V x86-64): the
// configuration travels by value in one register, sizes are size_t, and
// every pointer argument of WebRtcAgc_Process is written through, so none
// may be null.
#include <cstddef>
#include <cstdint>

extern "C" {

struct WebRtcAgcConfig {
  int16_t targetLevelDbfs;    // 0..31: target level below full scale, in dB
  int16_t compressionGaindB;  // largest digital gain, in dB
  uint8_t limiterEnable;      // 0 or 1
};

enum : int16_t {
  kAgcModeUnchanged = 0,
  kAgcModeAdaptiveAnalog = 1,
  kAgcModeAdaptiveDigital = 2,
  kAgcModeFixedDigital = 3,
};

// Null when out of memory. The instance is unusable until WebRtcAgc_Init.
void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agc);
// fs: 8000, 16000, 32000 or 48000. Returns 0 or -1.
int WebRtcAgc_Init(void* agc, int32_t min_level, int32_t max_level, int16_t mode,
                   uint32_t fs);
// Returns 0 or -1.
int WebRtcAgc_set_config(void* agc, WebRtcAgcConfig config);
// One 10 ms frame: `samples` per band is 160 at 16 kHz. `in` and `out` hold
// one pointer per band; out may equal in. Returns 0 or -1.
int WebRtcAgc_Process(void* agc, const int16_t* const* in, size_t bands, size_t samples,
                      int16_t* const* out, int32_t mic_level_in, int32_t* mic_level_out,
                      int16_t echo, uint8_t* saturation_warning);

}  // extern "C"
