// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "memory_log.h"
#include "random_log.h"
#include "scan_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vali {

namespace {

// Appends content lines of exactly `size` bytes in all, each ending in
// `line_end`; false when no such lines fill it.
bool whole_lines(std::size_t size, const std::string& line_end, std::string& out)
{
    const std::size_t shortest = 1 + line_end.size();
    if (size > 0 && size < shortest)
        return false;
    for (std::size_t left = size; left > 0;) {
        // Long lines first, which the model reads quickly, then short ones.
        const std::size_t line = left >= 2000 ? 1000 : left >= 80 ? 40 : left >= 2 * shortest ? left / 2 : left;
        out += "B" + std::string(line - shortest, '5') + line_end;
        left -= line;
    }
    return true;
}

TEST(ScanLog, AgreesWithTheOneLineAtATimeModel)
{
    std::mt19937_64 random(20261220);
    for (int round = 0; round < 20000; ++round) {
        const std::string log = random_log(random);
        // Reads of a few bytes on short logs; on long ones they would only take time.
        const std::size_t read_size
            = log.size() < 20000 && uniform(random, 0, 1) == 0 ? uniform(random, 1, 3) : uniform(random, 1, 70000);
        const ChunkSearch search = chunk_search_in_turn(static_cast<std::size_t>(round));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size) + ", " + chunk_search_name(search) + " chunks");
        ASSERT_EQ(compare_with_model(log, memory_log(log, read_size).reader, search), "");
        ASSERT_EQ(compare_with_model(log, memory_reader(log.data(), log.size()), search), "");
    }
}

TEST(ScanLog, AgreesWithTheModelOnLongLogsThatScanToTheirEnd)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::string log = clean_long_log(random);
        const std::size_t read_size = uniform(random, 0, 3) == 0 ? 65536 : uniform(random, 1, 70000);
        const ChunkSearch search = chunk_search_in_turn(static_cast<std::size_t>(round));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size) + ", " + chunk_search_name(search) + " chunks");
        ASSERT_EQ(compare_with_model(log, memory_log(log, read_size).reader, search), "");
        ASSERT_EQ(compare_with_model(log, memory_reader(log.data(), log.size()), search), "");
    }
}

// A log in memory is taken in parts as its bytes arrive, wherever the parts
// end: long logs that end in anything random_log makes, and a log whose
// first 64 KiB arrive only after many parts of a few bytes.
TEST(ScanLog, TakesALogThatArrivesInPartsAsItTakesItWhole)
{
    std::mt19937_64 random(1913);
    for (int round = 0; round < 300; ++round) {
        std::string log = clean_long_log(random);
        log.resize(uniform(random, 60000, log.size()));
        log += random_log(random);
        if (uniform(random, 0, 1) == 0)
            log += clean_long_log(random).substr(0, uniform(random, 0, 100000));
        std::vector<std::size_t> arrivals;
        const std::size_t most = std::size_t{100} << (2 * uniform(random, 0, 4));
        for (std::size_t size = 0; size < log.size();) {
            size = std::min(log.size(), size + uniform(random, 1, most));
            arrivals.push_back(size);
        }
        const ChunkSearch search = chunk_search_in_turn(static_cast<std::size_t>(round));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes in "
            + std::to_string(arrivals.size()) + " parts, " + chunk_search_name(search) + " chunks");
        ASSERT_EQ(compare_arrived_with_model(log, arrivals, search), "");
    }
}

// Hashed on a thread of their own, the signed lines of logs longer than the
// ring of slots that carries them there, so that the scan waits for room,
// and of short ones; some end in anything random_log makes.
TEST(ScanLog, AgreesWithTheModelWhenHashingOnAThreadOfItsOwn)
{
    std::mt19937_64 random(2044);
    for (int round = 0; round < 12; ++round) {
        const std::size_t size
            = uniform(random, 0, 3) == 0 ? uniform(random, 0, 300000) : uniform(random, 1 << 20, 5 << 20);
        std::string log;
        while (log.size() < size)
            log += clean_long_log(random);
        log.resize(size);
        if (uniform(random, 0, 1) == 0)
            log += random_log(random);
        const std::size_t read_size = uniform(random, 0, 1) == 0 ? 65536 : uniform(random, 1, 200000);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size));
        const Deadline deadline(THREAD_TEST_SECONDS);
        ASSERT_EQ(compare_hashed_aside_with_model(log, memory_log(log, read_size).reader), "");
        ASSERT_EQ(compare_hashed_aside_with_model(log, memory_reader(log.data(), log.size())), "");
    }
}

// The first line of each of two read blocks is copied (LF end) and the next
// one hashed where it stands, at the same place of the block: the bytes still
// waiting to be copied must go to the digest first.
TEST(ScanLog, HashesInFileOrderWhereARunStartsWhereTheLastBlockOneDid)
{
    constexpr std::size_t BLOCK = 65536;
    for (const std::size_t size : {std::size_t{2}, std::size_t{41}, std::size_t{1000}}) {
        SCOPED_TRACE("first lines of " + std::to_string(size) + " bytes");
        std::string log = std::string(size - 1, 'A') + "\n";
        const std::size_t straddle_start = BLOCK - size / 2;
        while (log.size() + 80 < straddle_start)
            log += "B" + std::string(37, '1') + "\r\n";
        log += "C" + std::string(straddle_start - log.size() - 3, '2') + "\r\n";
        log += std::string(size - 1, 'D') + "\n";
        for (int i = 0; i < 100; ++i)
            log += "E" + std::to_string(i) + "\r\n";
        ASSERT_EQ(log.find('D'), straddle_start);
        for (const ChunkSearch search : available_chunk_searches()) {
            SCOPED_TRACE(chunk_search_name(search));
            EXPECT_EQ(compare_with_model(log, memory_log(log, BLOCK).reader, search), "");
            EXPECT_EQ(compare_with_model(log, memory_reader(log.data(), log.size()), search), "");
        }
    }
}

// What ends a run of signed lines, or lets a chunk be taken whole only line
// by line: each is put at each place of the first two chunks of a log held in
// memory, and of the last chunks of a read block and the first of the next,
// amid lines that end in CR LF and amid lines that end in LF; each way of
// classifying chunks must agree with the model wherever it falls.
TEST(ScanLog, SeesWhatEndsARunWhereverItFallsInAChunkOrBlock)
{
    const struct {
        const char* why;
        std::string bytes;
    } breakers[] = {
        {"a G record", "GA1\r\n"},
        {"a bad G record", "G0x\r\n"},
        {"our L record", "LPELX\r\n"},
        {"another maker's L record", "LXYZ\r\n"},
        {"a blank line", "\r\n"},
        {"a bare LF", "\n"},
        {"a line without its CR", "B12\n"},
        {"two CRs", "B12\r\r\n"},
        {"a CR at the start", "\rB12\r\n"},
        {"a CR inside a line", "B1\r2\r\n"},
        {"a NUL", std::string("B1\0002\r\n", 6)},
        {"a piece past the limit", "B" + std::string(1100, '7') + "\r\n"},
        {"a piece of exactly the limit", "B" + std::string(1020, '7') + "\r\n"},
        {"a piece one past the limit", "B" + std::string(1021, '7') + "\r\n"},
        {"a last line without its LF", "B12"},
    };
    constexpr std::size_t BLOCK = 65536;
    struct Place {
        std::size_t from;
        std::size_t to;
        bool in_memory;
    };
    const Place places[] = {{0, 140, true}, {BLOCK - 72, BLOCK + 8, false}};
    const std::string fix = "B1101234801N00812345EA001230012305";
    for (const char* line_end : {"\r\n", "\n"}) {
        for (const auto& breaker : breakers) {
            for (const Place& place : places) {
                for (std::size_t at = place.from; at < place.to; ++at) {
                    std::string log;
                    if (!whole_lines(at, line_end, log))
                        continue;
                    log += breaker.bytes;
                    if (log.back() == '\n') {
                        for (int i = 0; i < 4; ++i)
                            log += fix + line_end;
                        log += "GAB\r\n";
                    }
                    // At a block's end the chunks are read alike, whatever classified them.
                    const std::vector<ChunkSearch> searches = place.in_memory
                        ? available_chunk_searches()
                        : std::vector<ChunkSearch>{chunk_search_in_turn(at)};
                    for (const ChunkSearch search : searches) {
                        SCOPED_TRACE(std::string(breaker.why) + " at " + std::to_string(at) + ", lines ending in "
                            + (line_end[0] == '\r' ? "CR LF, " : "LF, ") + chunk_search_name(search) + " chunks");
                        const MemoryLog again = memory_log(log, 7000);
                        ASSERT_EQ(compare_with_model(log,
                                      place.in_memory ? memory_reader(log.data(), log.size()) : again.reader, search),
                            "");
                    }
                }
            }
        }
    }
}

}

}
