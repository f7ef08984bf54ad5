#pragma once
#include "audio/enhancer/enhancer_model.h"
#include "tools/enhancer_model/model_builder.h"

// Enhancer models whose effect the tests know, whatever model the program
// has built in.

// The neutral model (speech mask 1, noise mask 0: the gain is 1), built and
// parsed once for the test program's life. Tests whose expectations hold
// for that model alone ask for it by name.
const EnhancerModel& neutral_enhancer_model();

// The neutral model with its masks turned round (speech mask 0, noise mask
// 1 in every band): the gain stays at its floor of 0.2, so the output is the
// neutral model's at a fifth of the amplitude (-14 dB).
ModelBuilder noise_everywhere_model();
