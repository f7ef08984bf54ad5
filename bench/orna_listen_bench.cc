// Our voice engine while it listens for the wake-up phrase, the state it
// spends a talk in: how much of one core a second of speech takes. The
// spotter runs with the engine's default configuration (the shipped
// orna.cfg's values) on a minute of talk spoken by espeak-ng in two voices,
// fed in the console's 40 ms blocks. Counter "core_share": processor time
// over audio time (target: under 0.05).
#include <benchmark/benchmark.h>
#include <time.h>

#include "speech/orna/agent_config.h"
#include "speech/sphinx/command_spotter.h"
#include "tests/support/spoken_text.h"

namespace {

const char* const kSentences[] = {
    "good morning everyone and thank you for coming",
    "today I want to talk about our plans for the next year",
    "sales went up by twelve percent and our costs stayed about the same",
    "let us look at the chart on this slide",
    "are there any questions about these results",
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<int16_t> talk() {
  std::vector<std::vector<int16_t>> sentences;
  for (const char* voice : {"en-us+m3", "en-us+f2"}) {
    for (const char* s : kSentences) sentences.push_back(spoken(s, voice));
  }
  std::vector<int16_t> pcm;
  while (pcm.size() < 60u * 16000) {
    for (const auto& sentence : sentences) {
      if (sentence.empty()) return {};
      pcm.insert(pcm.end(), sentence.begin(), sentence.end());
      const std::vector<int16_t> pause = silence(300);
      pcm.insert(pcm.end(), pause.begin(), pause.end());
    }
  }
  return pcm;
}

void BM_ListenForTheWakeUpPhrase(benchmark::State& state) {
  orna::AgentConfig config;
  std::string error;
  orna::read_agent_config("{}", "/", &config, &error);
  auto spotter = sphinx::CommandSpotter::create(config.spotter, &error);
  const std::vector<int16_t> pcm = talk();
  if (!spotter || pcm.empty()) {
    state.SkipWithError(spotter ? "espeak-ng or sox is missing" : error.c_str());
    return;
  }
  double cpu_seconds = 0;
  size_t wakeups = 0;
  for (auto _ : state) {
    const double before = thread_cpu_seconds();
    for (size_t i = 0; i < pcm.size(); i += 640) {
      wakeups += spotter->feed(pcm.data() + i, std::min<size_t>(640, pcm.size() - i)).size();
    }
    cpu_seconds += thread_cpu_seconds() - before;
  }
  const double audio_seconds = pcm.size() / 16000.0 * state.iterations();
  state.counters["core_share"] = cpu_seconds / audio_seconds;
  state.counters["audio_s"] = audio_seconds;
  state.counters["false_wakeups"] = static_cast<double>(wakeups);
}
BENCHMARK(BM_ListenForTheWakeUpPhrase)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
