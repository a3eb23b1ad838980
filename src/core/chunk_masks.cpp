// SPDX-License-Identifier: ISC

#include "chunk_masks.h"

namespace vali {

// Tells which ways of making masks can run here and picks one, asking the processor only on
// x86-64, where AVX2 is not a given.
bool chunk_search_available(ChunkSearch search)
{
#if defined(__x86_64__)
    if (search != ChunkSearch::avx2)
        return true;
    // This may run among the constructors, before libgcc has looked at the processor.
    __builtin_cpu_init();
    // The AVX2 functions are compiled for all three, so a processor lacking any one gets SSE2.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
#elif defined(__wasm_simd128__)
    return search == ChunkSearch::plain || search == ChunkSearch::simd128;
#else
    return search == ChunkSearch::plain;
#endif
}

ChunkSearch best_chunk_search()
{
#if defined(__x86_64__)
    // Being static, it is set on the first call only, even when threads race.
    static const ChunkSearch best = chunk_search_available(ChunkSearch::avx2) ? ChunkSearch::avx2 : ChunkSearch::sse2;
    return best;
#elif defined(__wasm_simd128__)
    return ChunkSearch::simd128;
#else
    return ChunkSearch::plain;
#endif
}

}
