// The local transcription server's recogniser on continuous speech: how
// much of one core a talk takes (the real-time factor: processor time over
// the length of the audio). One iteration is one session: a minute-long
// talk of sentences spoken by espeak-ng with short pauses, fed in the
// 40 ms pieces the WebSocket frames carry, the stream then finished.
#include <benchmark/benchmark.h>
#include <time.h>

#include <iostream>

#include "speech/sphinx/sphinx_recogniser.h"
#include "tests/support/spoken_text.h"

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// About a minute of talk: the sentences over and over, 300 ms apart.
std::vector<int16_t> talk() {
  std::vector<int16_t> pcm;
  std::vector<std::vector<int16_t>> spoken_sentences;
  for (const char* s : kTalkSentences) spoken_sentences.push_back(spoken(s));
  while (pcm.size() < 60u * 16000) {
    for (const auto& sentence : spoken_sentences) {
      pcm.insert(pcm.end(), sentence.begin(), sentence.end());
      const std::vector<int16_t> pause = silence(300);
      pcm.insert(pcm.end(), pause.begin(), pause.end());
    }
  }
  return pcm;
}

void BM_RecogniseContinuousSpeech(benchmark::State& state) {
  std::string error;
  auto recogniser = sphinx::SphinxRecogniser::create(sphinx::SphinxModel::us_english(), &error);
  const std::vector<int16_t> pcm = talk();
  if (!recogniser || pcm.empty()) {
    state.SkipWithError(recogniser ? "espeak-ng or sox is missing" : error.c_str());
    return;
  }
  const double audio_seconds = pcm.size() / 16000.0;
  double cpu_seconds = 0;
  size_t words = 0;
  for (auto _ : state) {
    const double before = thread_cpu_seconds();
    for (size_t i = 0; i < pcm.size(); i += 640) {
      for (const auto& u : recogniser->feed(pcm.data() + i, std::min<size_t>(640, pcm.size() - i))) {
        words += u.text.size();
      }
    }
    if (auto last = recogniser->finish()) words += last->text.size();
    cpu_seconds += thread_cpu_seconds() - before;
  }
  benchmark::DoNotOptimize(words);
  state.counters["audio_s"] = audio_seconds;
  state.counters["rtf"] = cpu_seconds / (audio_seconds * state.iterations());
}
BENCHMARK(BM_RecogniseContinuousSpeech)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
