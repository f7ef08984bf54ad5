// One 16 ms frame of the speech enhancer: enhancer_put_frames followed by
// enhancer_process, on two noisy channels, with the default model and with a
// random model (whose network does real work on every second frame, as a
// trained one does), for the detected kernels (AVX2 with AVX-VNNI where the
// CPU has it), plain AVX2 and the scalar ones. Beside it, in the same run,
// SpeexDSP's noise suppressor on the same channel 1 as 16-bit samples, one
// 256-sample frame per iteration: the cost the enhancer is held to (at most
// 1.2 times Speex's per frame).
#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio/enhancer/enhancer.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

constexpr int kFrame = 256;
constexpr int kInputFrames = 64;

// 64 frames of a tone on both microphones with independent noise each, in
// the four-float frames enhancer_put_frames takes; cycled so the network and
// the adaptation run as they would on a recording.
const std::vector<float>& noisy_frames() {
  static const std::vector<float> frames = [] {
    std::mt19937 rng(2);
    std::normal_distribution<float> gauss(0.0f, 800.0f);
    std::vector<float> f(kInputFrames * kFrame * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
      const float voice = 3000.0f * std::sin(0.05f * static_cast<float>(i / 4));
      f[i] = voice + gauss(rng);
      f[i + 1] = 0.9f * voice + gauss(rng);
    }
    return f;
  }();
  return frames;
}

void enhance_frames(benchmark::State& state, bool random, EnhancerCpu cpu) {
  static const ModelBuilder builder = random_model(1);
  EnhancerModel model;
  enhancer_model_parse(builder.bytes().data(), builder.size(), &model);

  std::vector<uint8_t> memory(1 << 20);
  EnhancerConfig config;
  config.memory = memory.data();
  config.memory_size = static_cast<uint32_t>(memory.size());
  config.model = random ? &model : nullptr;
  config.cpu = cpu;
  EnhancerInstance* e = nullptr;
  if (enhancer_create(&e, &config) != kEnhancerOk) {
    state.SkipWithError("enhancer_create failed");
    return;
  }
  const std::vector<float>& frames = noisy_frames();
  int16_t out[kFrame];
  int16_t count;
  size_t frame = 0;
  for (auto _ : state) {
    enhancer_put_frames(e, &frames[frame * kFrame * 4], kFrame);
    enhancer_process(e, out, &count);
    benchmark::DoNotOptimize(out);
    frame = (frame + 1) % kInputFrames;
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// SpeexDSP's preprocessor with denoising on and everything else at its
// defaults: AGC, VAD and dereverberation off, noise suppression −15 dB, no
// echo state (so the echo suppression settings do nothing), speech
// probability thresholds 35 % to start and 20 % to continue. It works in
// place, so each frame is copied in first, as the enhancer's input is.
void speex_denoise_frames(benchmark::State& state) {
  const std::vector<float>& frames = noisy_frames();
  std::vector<spx_int16_t> channel1(kInputFrames * kFrame);
  for (size_t n = 0; n < channel1.size(); ++n) {
    const float v = std::clamp(frames[n * 4], -32768.0f, 32767.0f);
    channel1[n] = static_cast<spx_int16_t>(std::lround(v));
  }
  SpeexPreprocessState* speex = speex_preprocess_state_init(kFrame, 16000);
  int on = 1;
  speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_DENOISE, &on);
  spx_int16_t buffer[kFrame];
  size_t frame = 0;
  for (auto _ : state) {
    std::copy_n(&channel1[frame * kFrame], kFrame, buffer);
    speex_preprocess_run(speex, buffer);
    benchmark::DoNotOptimize(buffer);
    frame = (frame + 1) % kInputFrames;
  }
  speex_preprocess_state_destroy(speex);
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(speex_denoise_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, default_model, false, EnhancerCpu::kDetect)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, random_model, true, EnhancerCpu::kDetect)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, random_model_avx2, true, EnhancerCpu::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, random_model_scalar, true, EnhancerCpu::kScalar)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
