// enhancer_features: runs the enhancer over two-channel WAV files and dumps
// what the network saw and said, for training it.
//
//   enhancer_features MODEL LIST
//
// Each line of LIST is "IN.wav<TAB>PREFIX". For each, a fresh enhancer with
// the model file MODEL processes every whole 256-sample frame of IN and
// writes
//   PREFIX.features.npy  float32 (frames, 512): features before the model's
//                        mean and scale, in the network's input order
//   PREFIX.masks.npy     float32 (runs, 512): per network run (every even
//                        frame) the speech mask's 2 × 128 bands, then the
//                        noise mask's, odd frame first
//   PREFIX.out.npy       int16 (samples, 1): the enhanced output
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/enhancer/enhancer.h"
#include "audio/enhancer/enhancer_model.h"
#include "audio/enhancer/enhancer_probe.h"
#include "tools/enhancer_eval/eval_files.h"
#include "tools/enhancer_eval/eval_manifest.h"
#include "tools/enhancer_eval/eval_methods.h"
#include "tools/enhancer_eval/stereo_wav.h"
#include "tools/enhancer_training/npy_writer.h"
#include "util/command_line.h"

namespace {

bool run_file(const EnhancerModel& model, const std::string& in,
              const std::string& prefix, std::string* error) {
  std::string bytes;
  StereoPcm pcm;
  if (!read_whole_file(in, kMaxWavBytes, &bytes, error) ||
      !parse_stereo_wav(bytes, &pcm, error)) {
    *error = in + ": " + *error;
    return false;
  }
  EnhancerRecorder recorder;
  const std::vector<int16_t> output = run_enhancer(model, pcm, &recorder);
  if (output.empty() && pcm.mic1.size() >= kEnhancerFrameSamples) {
    *error = "the enhancer refused " + in;
    return false;
  }
  if (!write_npy(prefix + ".features.npy", recorder.features(),
                 EnhancerRecorder::kFeatures) ||
      !write_npy(prefix + ".masks.npy", recorder.masks(),
                 2 * EnhancerRecorder::kMaskValues) ||
      !write_npy(prefix + ".out.npy", output, 1)) {
    *error = "cannot write " + prefix + ".*.npy";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: enhancer_features MODEL LIST\n"
      "Runs the enhancer with the model file MODEL over each IN.wav of LIST (lines\n"
      "\"IN.wav<TAB>PREFIX\") and writes PREFIX.features.npy, PREFIX.masks.npy and\n"
      "PREFIX.out.npy.\n";
  if (const auto answered = answer_help_or_version(argc, argv, "enhancer_features", kUsage)) {
    return *answered;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint32_t> storage;
  EnhancerModel model;
  std::string error;
  if (!enhancer_model_load(argv[1], &storage, &model, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::ifstream list(argv[2]);
  if (!list) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[2]);
    return 1;
  }
  std::string line;
  int failures = 0;
  while (std::getline(list, line)) {
    const size_t tab = line.find('\t');
    if (line.empty()) continue;
    if (tab == std::string::npos ||
        !run_file(model, line.substr(0, tab), line.substr(tab + 1), &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0],
                   tab == std::string::npos ? ("bad line: " + line).c_str()
                                            : error.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
