#include "tests/audio/neutral_model.h"

#include <cstdlib>

#include "tools/enhancer_model/model_builder.h"

const EnhancerModel& neutral_enhancer_model() {
  static const EnhancerModel model = [] {
    // Never freed: the tables must outlive every enhancer that reads them.
    static const ModelBuilder* const builder = new ModelBuilder(neutral_model());
    EnhancerModel parsed;
    if (!enhancer_model_parse(builder->bytes().data(), builder->size(), &parsed)) std::abort();
    return parsed;
  }();
  return model;
}
