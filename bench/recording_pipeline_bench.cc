// The recording pipeline on 60 s of pen audio fed as fast as the record
// thread takes it: conditioning, the left channel or the enhancer, gain
// control and MP3 encoding into a file. The "rtf" counter is the real-time
// factor: time spent per second of audio ("1.8ms" is 0.0018, or 0.18% of
// one core while recording).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/encoder/lame_mp3_encoder.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 16000;
constexpr int kChunkSamples = AudioRecorder::kChunkBytes / 2;

// Speech-like pen audio: a voiced sound with a wandering pitch and syllable
// envelope, plus noise, at one eighth of full scale on the microphones'
// offset of 850.
std::vector<int16_t> pen_audio() {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 60.0);
  std::vector<int16_t> stereo(2 * kSeconds * kRate);
  double phase = 0;
  for (int i = 0; i < kSeconds * kRate; ++i) {
    const double t = double(i) / kRate;
    phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
    const double voice = 1200 * envelope * (std::sin(phase) + 0.4 * std::sin(3 * phase));
    stereo[2 * i] = static_cast<int16_t>(850 + voice + noise(rng));
    stereo[2 * i + 1] = static_cast<int16_t>(850 + 0.9 * voice + noise(rng));
  }
  return stereo;
}

// Hands out the whole recording chunk by chunk, then reports each empty
// read to whoever waits for the end.
class BenchSource final : public ITovinSoundRecorder {
 public:
  explicit BenchSource(const std::vector<int16_t>* audio) : audio_(audio) {}
  bool is_active() override { return true; }
  bool start() override { return true; }
  void stop() override {}
  int read(unsigned char* out, int size, int* got) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (got) *got = 0;
    const size_t samples = size / 2;
    if (position_ + samples > audio_->size()) {
      drained_ = true;
      changed_.notify_all();
      return 0;
    }
    std::memcpy(out, audio_->data() + position_, size);
    position_ += samples;
    if (got) *got = size;
    return 0;
  }
  bool wait_readable(int size, std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto readable = [&] { return position_ + size / 2 <= audio_->size(); };
    changed_.wait_for(lock, timeout, [&] { return woken_ || readable(); });
    woken_ = false;
    return readable();
  }
  void wake_reader() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  void rewind() {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = 0;
    drained_ = false;
    changed_.notify_all();
  }
  void wait_drained() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return drained_; });
  }

 private:
  const std::vector<int16_t>* audio_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t position_ = 0;
  bool drained_ = false;
  bool woken_ = false;
};

void record(benchmark::State& state, bool noise_suppression, bool gain_control) {
  static const std::vector<int16_t> audio = pen_audio();
  auto source = std::make_unique<BenchSource>(&audio);
  BenchSource* feed = source.get();
  AudioRecorder recorder(platform::default_env(), std::move(source),
                         std::make_unique<LameMp3Encoder>(), AudioRecorderOptions{});
  char path[] = "/tmp/zelpra-bench-XXXXXX.mp3";
  const int fd = mkstemps(path, 4);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  recorder.set_params(path, noise_suppression, gain_control);
  for (auto _ : state) {
    feed->rewind();
    recorder.start();
    feed->wait_drained();
    recorder.stop();
  }
  unlink(path);
  state.counters["rtf"] = benchmark::Counter(double(kSeconds) * state.iterations(),
                                             benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}

void BM_LeftChannel(benchmark::State& state) { record(state, false, false); }
void BM_LeftChannelWithGainControl(benchmark::State& state) { record(state, false, true); }
void BM_EnhancedWithGainControl(benchmark::State& state) { record(state, true, true); }

BENCHMARK(BM_LeftChannel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LeftChannelWithGainControl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnhancedWithGainControl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
