/*
 * Supplies enhancer models with known effects: a neutral model parsed once and shared for the
 * program's life, and a builder copy of it with its two heads' output biases pushed to opposite
 * ends.
 */
#include "tests/audio/test_models.h"

#include <cstdlib>

const EnhancerModel& neutral_enhancer_model() {
  static const EnhancerModel model = [] {
    // Never freed: the tables must outlive every enhancer that reads them.
    static const ModelBuilder* const builder = new ModelBuilder(neutral_model());
    EnhancerModel parsed;
    // Parsing failure aborts the whole test program.
    if (!enhancer_model_parse(builder->bytes().data(), builder->size(), &parsed)) std::abort();
    return parsed;
  }();
  return model;
}

ModelBuilder noise_everywhere_model() {
  ModelBuilder model = neutral_model();
  // Each entry of head 1's output bias goes to -30 and head 2's to +30; the loop runs over head
  // 1's count, so both heads need at least that many entries.
  for (uint32_t i = 0; i < model.count(kHead1OutputBias); ++i) {
    model.floats(kHead1OutputBias)[i] = -30.0f;
    model.floats(kHead2OutputBias)[i] = 30.0f;
  }
  return model;
}
