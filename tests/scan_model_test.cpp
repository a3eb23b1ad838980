#include "memory_file.h"
#include "scan_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string pick(std::mt19937_64& random, std::initializer_list<const char*> choices)
{
    std::uniform_int_distribution<std::size_t> index(0, choices.size() - 1);
    return *(choices.begin() + index(random));
}

std::size_t uniform(std::mt19937_64& random, std::size_t low, std::size_t high)
{
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

std::string random_bytes(std::mt19937_64& random, std::size_t length, const std::string& alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[uniform(random, 0, alphabet.size() - 1)];
    return text;
}

const std::string HEX = "0123456789ABCDEF";
const std::string TEXT = "B0123456789NESWAV:-. ";
const std::string HOSTILE = std::string("GLPEl g0aF\r\r\r\n\0\x80\xFF", 17) + HEX;

std::string random_line(std::mt19937_64& random)
{
    switch (uniform(random, 0, 9)) {
    case 0:
        return "G" + random_bytes(random, uniform(random, 0, 6) * 2, HEX);
    case 1:
        return "G" + random_bytes(random, uniform(random, 0, 5), HEX + "a \r");
    case 2:
        return pick(random, {"LPEL", "LPE", "L", "Lpel", "LXYZ", "lPEL"})
            + random_bytes(random, uniform(random, 0, 8), TEXT);
    case 3:
        return "";
    case 4: {
        // Around the ends of the first and second pieces, with a record
        // letter where the next piece starts.
        const std::size_t length
            = pick(random, {"1", "2"}) == "1" ? uniform(random, 1020, 1026) : uniform(random, 2044, 2050);
        std::string line = random_bytes(random, length, TEXT);
        for (const std::size_t boundary : {std::size_t{1023}, std::size_t{2046}})
            if (boundary < line.size() && uniform(random, 0, 1) == 0)
                line[boundary] = pick(random, {"G", "L", "\r", std::string(1, '\0').c_str()})[0];
        return line;
    }
    case 5:
        return random_bytes(random, uniform(random, 1, 40), HOSTILE);
    default:
        return random_bytes(random, uniform(random, 30, 40), TEXT);
    }
}

std::string random_log(std::mt19937_64& random)
{
    // Now and then a log long enough to cross the scanner's read blocks.
    const std::size_t lines = uniform(random, 0, 50) == 0 ? uniform(random, 1700, 4000) : uniform(random, 0, 30);
    std::string log;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = random_line(random);
        // Long runs of G lines would overflow the signature in every case.
        if (lines > 100 && !line.empty() && line[0] == 'G')
            line[0] = 'g';
        log += line + pick(random, {"\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r", ""});
    }
    return log;
}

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
        const FilePtr file = open_memory_file(log, read_size);
        ASSERT_EQ(compare_with_model(log, file.get()), "");
    }
}

// A long log that scans to its end: content lines of all lengths, mostly
// CR LF with runs of LF, so that lines copied to put their end right and runs
// hashed where they stand meet at every place of the read block.
std::string clean_long_log(std::mt19937_64& random)
{
    std::string log;
    const std::size_t size = uniform(random, 150000, 400000);
    bool lf_run = false;
    while (log.size() < size) {
        if (uniform(random, 0, 20) == 0)
            lf_run = !lf_run;
        const std::size_t length = uniform(random, 0, 30) == 0 ? uniform(random, 1000, 2100) : uniform(random, 1, 120);
        std::string line = "B" + random_bytes(random, length - 1, TEXT);
        if (uniform(random, 0, 50) == 0)
            line = pick(random, {"LPELNOTE", "LXYZNOTE", ""}) + line;
        log += line + (lf_run ? "\n" : "\r\n");
    }
    return log;
}

TEST(ScanLog, AgreesWithTheModelOnLongLogsThatScanToTheirEnd)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::string log = clean_long_log(random);
        const std::size_t read_size = uniform(random, 0, 3) == 0 ? 65536 : uniform(random, 1, 70000);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) + " bytes, reads of "
            + std::to_string(read_size));
        const FilePtr file = open_memory_file(log, read_size);
        ASSERT_EQ(compare_with_model(log, file.get()), "");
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
        const FilePtr file = open_memory_file(log, BLOCK);
        EXPECT_EQ(compare_with_model(log, file.get()), "");
    }
}

}
