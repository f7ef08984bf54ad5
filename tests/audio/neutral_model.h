#pragma once
#include "audio/enhancer/enhancer_model.h"

// The neutral model (tools/enhancer_model: speech mask 1, noise mask 0),
// built and parsed once for the test program's life. Tests whose
// expectations hold for that model alone ask for it by name, so that they
// test the same thing whatever model the program has built in.
const EnhancerModel& neutral_enhancer_model();
