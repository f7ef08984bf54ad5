#pragma once

// Per-bin and per-channel loops that the compiler vectorises are built twice,
// for the baseline processor and for AVX2, and run in the copy this
// processor supports. Every element goes through the same operations in
// both copies (no fused multiply-add, no reordered sums), so the results do
// not depend on the copy. The choice is an ordinary branch, not the
// compiler's target_clones: those resolvers run while the program is being
// loaded, before the sanitizers' runtimes have started.
namespace enhancer {

// True when this processor runs AVX2; checked once.
bool cpu_has_avx2();

}  // namespace enhancer

// Marks FN_body, the one source of both copies.
#define ZELPRA_VECTOR_BODY __attribute__((always_inline)) inline

// Defines void FN PARAMS from FN_body: ARGS names PARAMS' parameters.
#define ZELPRA_AVX2_COPIES(FN, PARAMS, ARGS)                  \
  __attribute__((target("avx2"))) static void FN##_avx2 PARAMS { \
    FN##_body ARGS;                                          \
  }                                                          \
  static void FN##_baseline PARAMS { FN##_body ARGS; }       \
  void FN PARAMS {                                           \
    if (::enhancer::cpu_has_avx2()) {                        \
      FN##_avx2 ARGS;                                        \
    } else {                                                 \
      FN##_baseline ARGS;                                    \
    }                                                        \
  }

// Eight floats handled as one value (two SSE registers on the baseline
// processor, one AVX register in the AVX2 copy); load and store through
// memcpy.
typedef float Float8 __attribute__((vector_size(32)));
