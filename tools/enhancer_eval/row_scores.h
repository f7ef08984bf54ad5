#pragma once
#include <string>

#include "audio/enhancer/enhancer_model.h"
#include "tools/enhancer_eval/stereo_wav.h"

// One recording's scores for every method, against the clean speech at
// mic 1. Safe from any thread.

enum EvalMethod { kNoisy, kTrained, kNeutral, kSpeex, kMethodCount };

// Names in the results' column headers.
extern const char* const kMethodNames[kMethodCount];

struct RowScores {
  double si_sdr_db[kMethodCount] = {};
  double estoi[kMethodCount] = {};
  // 10·log10(E_in / E_out) over the compared span: positive is attenuation.
  double level_change_db[kMethodCount] = {};
  size_t compared_samples = 0;

  double si_sdr_improvement_db(EvalMethod method) const {
    return si_sdr_db[method] - si_sdr_db[kNoisy];
  }
};

struct EvalModels {
  const EnhancerModel* trained = nullptr;
  const EnhancerModel* neutral = nullptr;
};

// Runs every method on `noisy` and scores it against mic 1 of `clean` over
// the span every aligned output covers. False, with the reason in *error,
// when a method fails or the span is too short to score.
bool score_row(const StereoPcm& noisy, const StereoPcm& clean, const EvalModels& models,
               RowScores* scores, std::string* error);
