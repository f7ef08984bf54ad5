/*
 * Runs the compared methods on one recording. run_enhancer builds an enhancer in a buffer it owns,
 * may attach a probe, and feeds both microphones frame by frame, keeping the raw output, which is
 * late. enhance and speex_denoise pass their method's output through aligned, which drops that
 * method's delay. Only whole kEvalFrame frames are ever processed.
 */
#include "tools/enhancer_eval/eval_methods.h"

#include <speex/speex_preprocess.h>

#include <memory>

#include "audio/enhancer/enhancer.h"
#include "audio/enhancer/enhancer_probe.h"

namespace {

constexpr int kRate = 16000;

// Rounds down to a whole frame: 1000 samples give 768.
size_t whole_frames(size_t samples) { return samples / kEvalFrame * kEvalFrame; }

// The output from `delay` on: what belongs to input samples 0, 1, …
std::vector<int16_t> aligned(std::vector<int16_t> output, size_t delay) {
  // The min keeps a shorter output, such as the empty one of a failed run, from being erased past
  // its end.
  output.erase(output.begin(), output.begin() + std::min(delay, output.size()));
  return output;
}

}  // namespace

std::vector<int16_t> run_enhancer(const EnhancerModel& model, const StereoPcm& input,
                                  EnhancerProbe* probe) {
  // The instance is built in this buffer, so the buffer must outlive every enhancer call below.
  std::vector<uint8_t> memory(enhancer_memory_size());
  EnhancerConfig config;
  config.memory = memory.data();
  config.memory_size = static_cast<uint32_t>(memory.size());
  config.model = &model;
  EnhancerInstance* enhancer = nullptr;
  // Any refusal yields an empty result, which score_row then rejects as too short.
  if (enhancer_create(&enhancer, &config) != kEnhancerOk) return {};
  if (probe != nullptr && enhancer_attach_probe(enhancer, probe) != kEnhancerOk) return {};
  // Bounded by the shorter microphone.
  const size_t length = whole_frames(std::min(input.mic1.size(), input.mic2.size()));
  std::vector<int16_t> output(length);
  // Interleaved, with kEnhancerFloatsPerFrame floats per sample: mic 1 in slot 0 and mic 2 in slot
  // 1, while any further slots stay zero.
  std::vector<float> frames(kEvalFrame * kEnhancerFloatsPerFrame, 0.0f);
  for (size_t at = 0; at < length; at += kEvalFrame) {
    for (size_t n = 0; n < kEvalFrame; ++n) {
      frames[n * kEnhancerFloatsPerFrame] = input.mic1[at + n];
      frames[n * kEnhancerFloatsPerFrame + 1] = input.mic2[at + n];
    }
    int16_t count = 0;
    // Every frame must give back exactly kEvalFrame samples, written straight into `output` at
    // `at`; any shortfall empties the whole result.
    if (enhancer_put_frames(enhancer, frames.data(), kEvalFrame) != kEnhancerOk ||
        enhancer_process(enhancer, &output[at], &count) != kEnhancerOk ||
        count != static_cast<int16_t>(kEvalFrame)) {
      return {};
    }
  }
  return output;
}

std::vector<int16_t> enhance(const EnhancerModel& model, const StereoPcm& input) {
  return aligned(run_enhancer(model, input, nullptr), kEnhancerDelay);
}

std::vector<int16_t> speex_denoise(const std::vector<int16_t>& mic1) {
  const std::unique_ptr<SpeexPreprocessState, void (*)(SpeexPreprocessState*)> state(
      speex_preprocess_state_init(static_cast<int>(kEvalFrame), kRate),
      speex_preprocess_state_destroy);
  // Copied before the state check, then denoised in place one frame at a time.
  std::vector<int16_t> output(mic1.begin(), mic1.begin() + whole_frames(mic1.size()));
  if (!state) return {};
  int denoise = 1;
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &denoise);
  for (size_t at = 0; at < output.size(); at += kEvalFrame) {
    speex_preprocess_run(state.get(), &output[at]);
  }
  return aligned(std::move(output), kSpeexDelay);
}
