// Block assembly plus IMA ADPCM decoding, the audio thread's work per block.
// items_per_second is blocks per second; the pen sends 100 per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/audio_block_assembler.h"

namespace {

struct Report {
  uint8_t bytes[kHidReportSize];
};
struct Reports {
  std::vector<Report> all;  // three per block
};

// Valid blocks with random data, each split 62/62/44 as the pen sends it.
Reports make_reports(int blocks) {
  std::mt19937 random(7);
  Reports reports;
  for (int b = 0; b < blocks; ++b) {
    uint8_t block[kAudioBlockBytes];
    for (auto& byte : block) byte = static_cast<uint8_t>(random());
    block[2] = static_cast<uint8_t>(random() % 89);
    block[3] = 0;
    block[6] = static_cast<uint8_t>(random() % 89);
    block[7] = 0;
    size_t offset = 0;
    for (uint8_t piece : {62, 62, 44}) {
      Report report{};
      report.bytes[0] = kReportAudio;
      report.bytes[1] = piece;
      std::memcpy(report.bytes + 2, block + offset, piece);
      offset += piece;
      reports.all.push_back(report);
    }
  }
  return reports;
}

void BM_AssembleAndDecodeBlock(benchmark::State& state) {
  const Reports reports = make_reports(256);
  AudioBlockAssembler assembler;
  PcmFrame frame;
  size_t next = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    for (int piece = 0; piece < 3; ++piece) {
      frames += assembler.feed(reports.all[next].bytes, frame) == BlockResult::kFrame;
      next = (next + 1) % reports.all.size();
    }
    benchmark::DoNotOptimize(frame);
  }
  if (frames != static_cast<int64_t>(state.iterations())) state.SkipWithError("lost a frame");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssembleAndDecodeBlock);

}  // namespace
