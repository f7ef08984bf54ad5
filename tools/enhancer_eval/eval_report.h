#pragma once
#include <string>
#include <vector>

#include "tools/enhancer_eval/eval_manifest.h"
#include "tools/enhancer_eval/row_scores.h"

// What the evaluation prints and writes, from every row's scores. Pure;
// safe from any thread.

struct RowResult {
  EvalRow row;
  RowScores scores;
};

// One line per row, tab-separated, with a header: every score of every
// method (level changes matter for clean rows, where they are the
// attenuation of clean speech).
std::string results_tsv(const std::vector<RowResult>& results);

// The table by noise type and input SNR (rounded to whole dB): mean SI-SDR
// improvement of trained, neutral and SpeexDSP, mean ESTOI of noisy,
// trained and SpeexDSP, and on clean rows the attenuation of each method.
std::string summary_table(const std::vector<RowResult>& results);

// The gates over rows of 0 to 10 dB input SNR (and the clean rows
// for the attenuation), one line each ending in PASS or FAIL.
std::string gate_lines(const std::vector<RowResult>& results);

// Mean SI-SDR improvement per method and input SNR (whole dB), for the plot.
std::string curve_tsv(const std::vector<RowResult>& results);
