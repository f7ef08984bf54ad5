#include <cstdint>
#include <cstdlib>

#include "audio/enhancer/enhancer_model.h"

// The committed model file, data/enhancer/enhancer.zemd, is assembled into
// the program as read-only data; ZELPRA_ENHANCER_DEFAULT_MODEL names it.
asm(".pushsection .rodata\n"
    ".balign 64\n"
    ".globl zelpra_enhancer_default_model_begin\n"
    ".hidden zelpra_enhancer_default_model_begin\n"
    "zelpra_enhancer_default_model_begin:\n"
    ".incbin \"" ZELPRA_ENHANCER_DEFAULT_MODEL "\"\n"
    ".globl zelpra_enhancer_default_model_end\n"
    ".hidden zelpra_enhancer_default_model_end\n"
    "zelpra_enhancer_default_model_end:\n"
    ".popsection\n");

extern "C" const uint8_t zelpra_enhancer_default_model_begin[];
extern "C" const uint8_t zelpra_enhancer_default_model_end[];

const EnhancerModel& enhancer_default_model() {
  static const EnhancerModel model = [] {
    EnhancerModel parsed;
    const size_t size = static_cast<size_t>(zelpra_enhancer_default_model_end -
                                            zelpra_enhancer_default_model_begin);
    // The build took this file from the source tree, where the tests check
    // it; failing here means a broken build, not bad input.
    if (!enhancer_model_parse(zelpra_enhancer_default_model_begin, size,
                              &parsed)) {
      std::abort();
    }
    return parsed;
  }();
  return model;
}
