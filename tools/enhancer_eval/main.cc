// enhancer_eval: scores the speech enhancer against SpeexDSP's preprocessor
// on an evaluation set (see docs/enhancer.md, "Evaluating the speech enhancer").
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/enhancer_eval/eval_run.h"
#include "util/command_line.h"

namespace {

// Printed after any parse error, following the reason.
const char kUsage[] =
    "usage: enhancer_eval --data DIR/eval/manifest.tsv --model MODEL.zemd\n"
    "                     [--out results.tsv] [--plot-data curve.tsv]\n"
    "Runs the enhancer with MODEL, the enhancer with the neutral model, SpeexDSP's\n"
    "preprocessor and the unprocessed mic 1 on every row of the manifest; prints\n"
    "SI-SDR improvement, ESTOI and clean-speech attenuation by noise type and\n"
    "input SNR, then the gates. --out writes every row's scores, --plot-data the\n"
    "mean SI-SDR improvement per input SNR (for plot.py).\n";

}  // namespace

int main(int argc, char** argv) {
  // When this yields a status, the program exits with it before any option is parsed.
  if (const auto answered = answer_help_or_version(argc, argv, "enhancer_eval", kUsage)) {
    return *answered;
  }
  EvalOptions options;
  std::string error;
  // argv[0] is skipped, and a bad command line exits with 2, apart from the 1 of a failed run.
  if (!parse_eval_options(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "enhancer_eval: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // An exception from the run becomes a message and status 1.
  try {
    return run_evaluation(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "enhancer_eval: %s\n", e.what());
    return 1;
  }
}
