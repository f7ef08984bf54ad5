/*
 * Runs one evaluation from start to end. It loads the manifest and the trained model, builds and
 * parses the neutral model, scores every row, prints the table and gates, then writes any
 * requested files. Each failure prints one message through fail and ends with status 1. Scoring
 * stops at the first row that fails, and then nothing is printed or written.
 */
#include "tools/enhancer_eval/eval_run.h"

#include <cstdio>

#include "tools/enhancer_eval/eval_files.h"
#include "tools/enhancer_eval/eval_report.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

constexpr size_t kProgressEvery = 25;

// Always false, so callers can write `return fail(...)`.
bool fail(const std::string& what) {
  std::fprintf(stderr, "enhancer_eval: %s\n", what.c_str());
  return false;
}

bool read_pcm(const std::string& path, StereoPcm* pcm) {
  std::string bytes, error;
  if (!read_whole_file(path, kMaxWavBytes, &bytes, &error) ||
      !parse_stereo_wav(bytes, pcm, &error)) {
    return fail(error);
  }
  return true;
}

bool score_all(const std::vector<EvalRow>& rows, const EvalModels& models,
               std::vector<RowResult>* results) {
  for (const EvalRow& row : rows) {
    StereoPcm noisy, clean;
    RowResult result{row, {}};
    std::string error;
    // read_pcm has already printed the reason.
    if (!read_pcm(row.noisy_path, &noisy) || !read_pcm(row.clean_path, &clean)) return false;
    if (!score_row(noisy, clean, models, &result.scores, &error)) return fail(row.id + ": " + error);
    results->push_back(result);
    // With 60 rows, progress shows at 25, 50 and 60.
    if (results->size() % kProgressEvery == 0 || results->size() == rows.size()) {
      std::fprintf(stderr, "scored %zu of %zu rows\n", results->size(), rows.size());
    }
  }
  return true;
}

bool write_optional(const std::string& path, const std::string& text) {
  std::string error;
  // An empty path means the file was not asked for and counts as success; a failed write prints
  // its reason and gives false.
  return path.empty() || write_text_file(path, text, &error) || fail(error);
}

}  // namespace

bool parse_eval_options(const std::vector<std::string>& arguments, EvalOptions* options,
                        std::string* error) {
  // Taken in pairs: a name without a value, an empty value or an unknown name fails, and a
  // repeated name keeps its last value.
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& name = arguments[i];
    std::string* target = name == "--data"        ? &options->manifest
                          : name == "--model"     ? &options->model
                          : name == "--out"       ? &options->results
                          : name == "--plot-data" ? &options->curve
                                                  : nullptr;
    if (!target || i + 1 == arguments.size() || arguments[i + 1].empty()) {
      *error = "unknown option or missing value: " + name;
      return false;
    }
    *target = arguments[i + 1];
  }
  if (options->manifest.empty() || options->model.empty()) *error = "--data and --model are needed";
  return !options->manifest.empty() && !options->model.empty();
}

int run_evaluation(const EvalOptions& options) {
  std::vector<EvalRow> rows;
  std::vector<uint32_t> storage;
  EnhancerModel trained, neutral;
  std::string error;
  if (!load_eval_manifest(options.manifest, &rows, &error) ||
      !enhancer_model_load(options.model, &storage, &trained, &error)) {
    fail(error);
    return 1;
  }
  const ModelBuilder neutral_file = neutral_model();
  if (!enhancer_model_parse(neutral_file.bytes().data(), neutral_file.size(), &neutral)) {
    fail("the neutral model does not parse");
    return 1;
  }
  std::vector<RowResult> results;
  if (!score_all(rows, EvalModels{&trained, &neutral}, &results)) return 1;
  std::printf("%s\n%s", summary_table(results).c_str(), gate_lines(results).c_str());
  std::fflush(stdout);
  // `&` instead of `&&`, so the curve file is still tried when the results file fails.
  const bool written = write_optional(options.results, results_tsv(results)) &
                       write_optional(options.curve, curve_tsv(results));
  return written ? 0 : 1;
}
