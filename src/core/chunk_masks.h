// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace vali {

// The scanner looks at a log 64 bytes at a time, one bit a byte in a mask.
constexpr std::size_t CHUNK_SIZE = 64;

// Bit i of each mask stands for chunk[i].
struct ChunkMasks {
    std::uint64_t line_feeds;
    std::uint64_t carriage_returns;
    // What may not start a piece of a signed run: G, L, CR and LF.
    std::uint64_t not_plain_starts;
};

// The ways of making the masks: every target has the plain one, every x86-64
// SSE2; AVX2 (with POPCNT and BMI1) only some processors; WebAssembly its
// 128-bit SIMD when built with it.
enum class ChunkSearch { plain, sse2, avx2, simd128 };

bool chunk_search_available(ChunkSearch search);

// The fastest way this processor has, looked up once.
ChunkSearch best_chunk_search();

inline ChunkMasks plain_masks(const char* chunk)
{
    ChunkMasks masks{0, 0, 0};
    for (std::size_t i = 0; i < CHUNK_SIZE; ++i) {
        const char byte = chunk[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.line_feeds |= byte == '\n' ? bit : 0;
        masks.carriage_returns |= byte == '\r' ? bit : 0;
        masks.not_plain_starts |= byte == '\n' || byte == '\r' || byte == 'G' || byte == 'L' ? bit : 0;
    }
    return masks;
}

// Without a POPCNT instruction in the baseline, this beats libgcc's call.
inline std::uint64_t count_bits(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555U;
    bits = (bits & 0x3333333333333333U) + ((bits >> 2) & 0x3333333333333333U);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FU;
    return (bits * 0x0101010101010101U) >> 56;
}

#if defined(__x86_64__)
inline std::uint64_t mask_bits(int movemask, std::size_t shift)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(movemask)) << shift;
}

inline ChunkMasks sse2_masks(const char* chunk)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i g = _mm_set1_epi8('G');
    const __m128i l = _mm_set1_epi8('L');
    ChunkMasks masks{0, 0, 0};
    for (std::size_t i = 0; i < CHUNK_SIZE; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
        const __m128i lfs = _mm_cmpeq_epi8(bytes, lf);
        const __m128i crs = _mm_cmpeq_epi8(bytes, cr);
        const __m128i starts
            = _mm_or_si128(_mm_or_si128(lfs, crs), _mm_or_si128(_mm_cmpeq_epi8(bytes, g), _mm_cmpeq_epi8(bytes, l)));
        masks.line_feeds |= mask_bits(_mm_movemask_epi8(lfs), i);
        masks.carriage_returns |= mask_bits(_mm_movemask_epi8(crs), i);
        masks.not_plain_starts |= mask_bits(_mm_movemask_epi8(starts), i);
    }
    return masks;
}

__attribute__((target("avx2,popcnt,bmi"))) inline ChunkMasks avx2_masks(const char* chunk)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i g = _mm256_set1_epi8('G');
    const __m256i l = _mm256_set1_epi8('L');
    ChunkMasks masks{0, 0, 0};
    for (std::size_t i = 0; i < CHUNK_SIZE; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + i));
        const __m256i lfs = _mm256_cmpeq_epi8(bytes, lf);
        const __m256i crs = _mm256_cmpeq_epi8(bytes, cr);
        const __m256i starts = _mm256_or_si256(
            _mm256_or_si256(lfs, crs), _mm256_or_si256(_mm256_cmpeq_epi8(bytes, g), _mm256_cmpeq_epi8(bytes, l)));
        masks.line_feeds |= mask_bits(_mm256_movemask_epi8(lfs), i);
        masks.carriage_returns |= mask_bits(_mm256_movemask_epi8(crs), i);
        masks.not_plain_starts |= mask_bits(_mm256_movemask_epi8(starts), i);
    }
    return masks;
}

__attribute__((target("avx2,popcnt,bmi"))) inline std::uint64_t count_bits_popcnt(std::uint64_t bits)
{
    return static_cast<std::uint64_t>(__builtin_popcountll(bits));
}
#endif

#if defined(__wasm_simd128__)
inline ChunkMasks simd128_masks(const char* chunk)
{
    const v128_t lf = wasm_i8x16_splat('\n');
    const v128_t cr = wasm_i8x16_splat('\r');
    const v128_t g = wasm_i8x16_splat('G');
    const v128_t l = wasm_i8x16_splat('L');
    ChunkMasks masks{0, 0, 0};
    for (std::size_t i = 0; i < CHUNK_SIZE; i += 16) {
        const v128_t bytes = wasm_v128_load(chunk + i);
        const v128_t lfs = wasm_i8x16_eq(bytes, lf);
        const v128_t crs = wasm_i8x16_eq(bytes, cr);
        const v128_t starts
            = wasm_v128_or(wasm_v128_or(lfs, crs), wasm_v128_or(wasm_i8x16_eq(bytes, g), wasm_i8x16_eq(bytes, l)));
        masks.line_feeds |= std::uint64_t{wasm_i8x16_bitmask(lfs)} << i;
        masks.carriage_returns |= std::uint64_t{wasm_i8x16_bitmask(crs)} << i;
        masks.not_plain_starts |= std::uint64_t{wasm_i8x16_bitmask(starts)} << i;
    }
    return masks;
}

// WebAssembly has a popcount instruction in its baseline.
inline std::uint64_t count_bits_popcnt(std::uint64_t bits)
{
    return static_cast<std::uint64_t>(__builtin_popcountll(bits));
}
#endif

}
