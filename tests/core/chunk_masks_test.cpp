// SPDX-License-Identifier: ISC

#include "chunk_masks.h"
#include "scan_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vali {

namespace {

ChunkMasks masks_by(ChunkSearch search, const char* chunk)
{
    switch (search) {
#if defined(__x86_64__)
    case ChunkSearch::sse2:
        return sse2_masks(chunk);
    case ChunkSearch::avx2:
        return avx2_masks(chunk);
#elif defined(__wasm_simd128__)
    case ChunkSearch::simd128:
        return simd128_masks(chunk);
#endif
    default:
        return plain_masks(chunk);
    }
}

std::uint64_t bits_at(std::initializer_list<int> positions)
{
    std::uint64_t bits = 0;
    for (const int position : positions)
        bits |= std::uint64_t{1} << position;
    return bits;
}

// A chunk whose masks are counted by hand: the LFs at 3, 40 and 63, the CRs
// at 2, 39 and 50, G at 4, L at 0 and lower-case g and l (not marked) at 20
// and 21; bytes above 0x7F, which a signed compare could mistake, at 30 and 31.
TEST(ChunkMasks, MarkTheLineEndsAndWhatMayNotStartARunWhereTheyStand)
{
    std::string chunk(CHUNK_SIZE, 'B');
    chunk[0] = 'L';
    chunk[2] = '\r';
    chunk[3] = '\n';
    chunk[4] = 'G';
    chunk[20] = 'g';
    chunk[21] = 'l';
    chunk[30] = '\x8A';
    chunk[31] = '\xCD';
    chunk[39] = '\r';
    chunk[40] = '\n';
    chunk[50] = '\r';
    chunk[63] = '\n';
    for (const ChunkSearch search : available_chunk_searches()) {
        SCOPED_TRACE(chunk_search_name(search));
        const ChunkMasks masks = masks_by(search, chunk.data());
        EXPECT_EQ(masks.line_feeds, bits_at({3, 40, 63}));
        EXPECT_EQ(masks.carriage_returns, bits_at({2, 39, 50}));
        EXPECT_EQ(masks.not_plain_starts, bits_at({0, 2, 3, 4, 39, 40, 50, 63}));
    }
}

// Random chunks, mostly of the bytes the masks look for and their
// neighbours in value: every way gives the plain masks.
TEST(ChunkMasks, AgreeWithThePlainOnesOnRandomChunks)
{
    const std::string alphabet("\n\r\x0B\x0CGLFKMHglB\x00\x8A\xCA\xFF", 17);
    std::mt19937_64 random(64);
    std::uniform_int_distribution<std::size_t> pick(0, 300);
    char chunk[CHUNK_SIZE];
    for (int round = 0; round < 20000; ++round) {
        for (char& byte : chunk) {
            const std::size_t n = pick(random);
            byte = n < alphabet.size() * 10 ? alphabet[n % alphabet.size()] : static_cast<char>(n);
        }
        const ChunkMasks expected = plain_masks(chunk);
        for (const ChunkSearch search : available_chunk_searches()) {
            SCOPED_TRACE(std::string(chunk_search_name(search)) + ", round " + std::to_string(round));
            const ChunkMasks got = masks_by(search, chunk);
            ASSERT_EQ(got.line_feeds, expected.line_feeds);
            ASSERT_EQ(got.carriage_returns, expected.carriage_returns);
            ASSERT_EQ(got.not_plain_starts, expected.not_plain_starts);
        }
    }
}

TEST(ChunkMasks, CountTheirBitsAsAPlainLoopDoes)
{
    std::mt19937_64 random(1);
    for (int round = 0; round < 1000; ++round) {
        const std::uint64_t bits = random() & random();
        std::uint64_t expected = 0;
        for (int i = 0; i < 64; ++i)
            expected += (bits >> i) & 1;
        ASSERT_EQ(count_bits(bits), expected);
#if defined(__x86_64__)
        if (chunk_search_available(ChunkSearch::avx2)) {
            ASSERT_EQ(count_bits_popcnt(bits), expected);
        }
#elif defined(__wasm_simd128__)
        ASSERT_EQ(count_bits_popcnt(bits), expected);
#endif
    }
}

}

}
