#pragma once
// The legacy automatic gain control inside libwebrtc_audio_processing 0.3.
// The library exports these functions but installs no header for them, so
// they are declared here to match its exported code (System V x86-64):
// WebRtcAgc_set_config takes the configuration by value in one register
// (target in bits 0-15, compression gain in 16-31, limiter in 32-39) and
// WebRtcAgc_get_config stores the same fields at offsets 0, 2 and 4; sizes
// are 64-bit; WebRtcAgc_Process writes through every pointer it is given,
// so none may be null.
#include <cstddef>
#include <cstdint>

extern "C" {

struct WebRtcAgcConfig {
  int16_t targetLevelDbfs;    // 0..31: target level below full scale, in dB
  int16_t compressionGaindB;  // largest digital gain, in dB
  uint8_t limiterEnable;      // 0 or 1
};

// Null when out of memory. The instance is unusable until WebRtcAgc_Init.
void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agc);
// mode 0..3; fs 8000, 16000, 32000 or 48000. Returns 0 or -1.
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

static_assert(sizeof(WebRtcAgcConfig) == 6 && offsetof(WebRtcAgcConfig, compressionGaindB) == 2 &&
                  offsetof(WebRtcAgcConfig, limiterEnable) == 4,
              "the library's configuration layout");

constexpr int16_t kAgcModeAdaptiveDigital = 2;
