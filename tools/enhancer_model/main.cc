// enhancer_model_gen: writes an enhancer model file.
//   enhancer_model_gen --neutral OUT       the built-in default model
//   enhancer_model_gen --random SEED OUT   random tables, for tests and trials
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/enhancer_model/model_builder.h"

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  std::string out;
  ModelBuilder model;
  if (kind == "--neutral" && argc == 3) {
    model = neutral_model();
    out = argv[2];
  } else if (kind == "--random" && argc == 4) {
    model = random_model(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    out = argv[3];
  } else {
    std::fprintf(stderr,
                 "usage: %s --neutral OUT | --random SEED OUT\n", argv[0]);
    return 2;
  }
  if (!model.write(out)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
    return 1;
  }
  return 0;
}
