// One 16 ms frame of the speech enhancer: enhancer_put_frames followed by
// enhancer_process, on two noisy channels, with the default model and with a
// random model (whose network does real work on every second frame), for the
// detected kernels and the scalar ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/enhancer/enhancer.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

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
  // 64 frames of input, cycled, so the network and the adaptation run as
  // they would on a recording.
  std::mt19937 rng(2);
  std::normal_distribution<float> gauss(0.0f, 800.0f);
  std::vector<float> frames(64 * 256 * 4);
  for (size_t i = 0; i < frames.size(); i += 4) {
    const float voice = 3000.0f * std::sin(0.05f * static_cast<float>(i / 4));
    frames[i] = voice + gauss(rng);
    frames[i + 1] = 0.9f * voice + gauss(rng);
  }
  int16_t out[256];
  int16_t count;
  size_t frame = 0;
  for (auto _ : state) {
    enhancer_put_frames(e, &frames[frame * 1024], 256);
    enhancer_process(e, out, &count);
    benchmark::DoNotOptimize(out);
    frame = (frame + 1) % 64;
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(enhance_frames, default_model, false, EnhancerCpu::kDetect)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, random_model, true, EnhancerCpu::kDetect)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enhance_frames, random_model_scalar, true, EnhancerCpu::kScalar)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
