#pragma once

// Marks a function whose loops the compiler vectorises: it is built twice,
// for the baseline CPU and for AVX2, and the loader picks the copy this CPU
// runs. Every element goes through the same operations in both copies (no
// fused multiply-add, no reordered sums), so the results do not depend on
// the copy.
#define ZELPRA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// Eight floats handled as one value (two SSE registers on the baseline CPU,
// one AVX register in the AVX2 copy); load and store through memcpy.
typedef float Float8 __attribute__((vector_size(32)));
