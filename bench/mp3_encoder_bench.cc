// One minute of voice-like audio through the MP3 encoder, as the record
// thread hands it over (512 bytes at a time), with and without the gain
// control; each iteration is a whole recording from open to close.
// x_realtime is audio seconds encoded per CPU second ("/s" is the library's
// unit of rates); real-time recording takes 100 / x_realtime percent of one
// core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "audio/encoder/lame_mp3_encoder.h"
#include "tests/audio/speech_like_signal.h"

namespace {

constexpr size_t kSeconds = 60;
constexpr size_t kChunkSamples = 256;

void BM_EncodeOneMinute(benchmark::State& state) {
  static const std::vector<int16_t> speech = speech_like_signal(kSeconds * 16000, -30);
  const bool gain = state.range(0) != 0;
  const std::string path = "/tmp/zelpra-mp3-bench-" + std::to_string(getpid()) + ".mp3";
  LameMp3Encoder encoder;
  encoder.set_file(path, gain);
  for (auto _ : state) {
    if (encoder.open() != 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    for (size_t at = 0; at < speech.size(); at += kChunkSamples) {
      encoder.encode(&speech[at], static_cast<int>(kChunkSamples * 2));
    }
    encoder.close();
  }
  unlink(path.c_str());
  const double audio_seconds = static_cast<double>(kSeconds * state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeOneMinute)->ArgName("gain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
