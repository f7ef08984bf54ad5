#pragma once
#include <string>
#include <vector>

// The whole evaluation as the program runs it: reads the manifest, loads
// the model, scores every row with every method in turn, prints the table
// and the gates on standard output and writes the optional files. Progress
// and errors go to standard error. Main thread; one run at a time.

struct EvalOptions {
  std::string manifest, model, results, curve;  // results, curve: optional
};

// Reads "--data FILE --model FILE [--out FILE] [--plot-data FILE]"; false,
// with the reason in *error, for anything else.
bool parse_eval_options(const std::vector<std::string>& arguments, EvalOptions* options,
                        std::string* error);

// The program's exit status: 0 when every row was scored and every file
// written (whatever the gates say), 1 otherwise.
int run_evaluation(const EvalOptions& options);
