// enhancer_model_gen: writes an enhancer model file.
//   enhancer_model_gen --neutral OUT       the built-in default model
//   enhancer_model_gen --random SEED OUT   random tables, for tests and trials
//   enhancer_model_gen --tables DIR OUT    a trained model from one raw file
//                                          per table (see model_tables.h)
//   enhancer_model_gen --list-tables       each table's file name, element
//                                          type and count, in file order
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/enhancer_model/model_builder.h"
#include "tools/enhancer_model/model_tables.h"
#include "util/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: enhancer_model_gen --neutral OUT | --random SEED OUT | --tables DIR OUT"
    " | --list-tables\n"
    "Writes an enhancer model file: the neutral model, random tables, or a trained\n"
    "model from one raw file per table; --list-tables names those files.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = answer_help_or_version(argc, argv, "enhancer_model_gen", kUsage)) {
    return *answered;
  }
  const std::string kind = argc > 1 ? argv[1] : "";
  std::string out;
  ModelBuilder model;
  if (kind == "--neutral" && argc == 3) {
    model = neutral_model();
    out = argv[2];
  } else if (kind == "--random" && argc == 4) {
    model = random_model(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    out = argv[3];
  } else if (kind == "--tables" && argc == 4) {
    std::string error;
    if (!read_model_tables(argv[2], &model, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    out = argv[3];
  } else if (kind == "--list-tables" && argc == 2) {
    for (int id = 0; id < kModelTableCount; ++id) {
      static const char* const kTypes[] = {"float32", "int32", "int16", "int8"};
      const ModelTableLayout& t = kEnhancerModelTables[id];
      std::printf("%s\t%s\t%u\n", table_file_name(ModelTableId(id)).c_str(),
                  kTypes[static_cast<int>(t.element)], t.count);
    }
    return 0;
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!model.write(out)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
    return 1;
  }
  return 0;
}
