// SPDX-License-Identifier: ISC

#include "memory_log.h"
#include "random_log.h"
#include "scan_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vali {

namespace {

TEST(ScanLog, AgreesWithTheOneLineAtATimeModel)
{
    std::mt19937_64 random(20261220);
    for (int round = 0; round < 20000; ++round) {
        const std::string log = random_log(random);
        // Reads of a few bytes on short logs; on long ones they would only take time.
        const std::size_t read_size
            = log.size() < 20000 && uniform(random, 0, 1) == 0 ? uniform(random, 1, 3) : uniform(random, 1, 70000);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size));
        ASSERT_EQ(compare_with_model(log, memory_log(log, read_size).reader), "");
        ASSERT_EQ(compare_with_model(log, memory_reader(log.data(), log.size())), "");
    }
}

TEST(ScanLog, AgreesWithTheModelOnLongLogsThatScanToTheirEnd)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::string log = clean_long_log(random);
        const std::size_t read_size = uniform(random, 0, 3) == 0 ? 65536 : uniform(random, 1, 70000);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size));
        ASSERT_EQ(compare_with_model(log, memory_log(log, read_size).reader), "");
        ASSERT_EQ(compare_with_model(log, memory_reader(log.data(), log.size())), "");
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
        EXPECT_EQ(compare_with_model(log, memory_log(log, BLOCK).reader), "");
        EXPECT_EQ(compare_with_model(log, memory_reader(log.data(), log.size())), "");
    }
}

}

}
