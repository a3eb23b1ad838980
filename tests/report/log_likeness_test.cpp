// SPDX-License-Identifier: ISC

#include "log_likeness.h"

#include <gtest/gtest.h>

#include <string>

namespace vali {

namespace {

using namespace std::string_literals;

// Pins down how a file is told to be an archive, a log under another ending, or neither, from its
// name alone and from its leading bytes alone. Each of the two tests walks a table of inputs and
// expected answers through one classifier, and they share no state. Near misses stand beside the
// matches, so loosening a rule breaks a row just as dropping one does.
TEST(NameLikeness, TellsArchivesAndLogsUnderAnotherEnding)
{
    // Where a name fits both kinds the archive ending wins: "flight.igc.7z" is an archive, while
    // "flight.igc.bak" is a log under another ending. A bare "zip" or "igc" without its dot counts
    // as neither.
    const struct {
        const char* name;
        Likeness likeness;
    } cases[] = {
        {"day2.zip", Likeness::archive},
        {"DAY2.ZIP", Likeness::archive},
        {"flights.tar.gz", Likeness::archive},
        {"flights.tgz", Likeness::archive},
        {"flight.igc.7z", Likeness::archive},
        {"flight.rar", Likeness::archive},
        {"flight.igc.bz2", Likeness::archive},
        {"flight.igc.xz", Likeness::archive},
        {"flight.igc.txt", Likeness::other_ending},
        {"flight.IGC.txt", Likeness::other_ending},
        {"flight.igc~", Likeness::other_ending},
        {"flight.igc.bak", Likeness::other_ending},
        {"flight.igcx", Likeness::other_ending},
        {"notes.txt", Likeness::none},
        {"zip", Likeness::none},
        {"flight.ig", Likeness::none},
        {"igc", Likeness::none},
        // A name that ends in .igc is a log, not like one.
        {"flight.igc", Likeness::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_likeness(c.name), c.likeness) << c.name;
}

TEST(BytesLikeness, TellsArchivesAndLogsByTheirFirstBytes)
{
    // The mark fills bytes 257 to 262, and replacing six bytes with six keeps the block at 512.
    // The last row puts the same letters at byte 100, where they must not count.
    std::string tar(512, '\0');
    tar.replace(257, 6, "ustar\0"s);
    const struct {
        const char* why;
        std::string bytes;
        Likeness likeness;
    } cases[] = {
        {"a ZIP local header", "PK\x03\x04\x14\x00"s, Likeness::archive},
        {"an empty ZIP archive", "PK\x05\x06"s + std::string(18, '\0'), Likeness::archive},
        {"gzip", "\x1f\x8b\x08\x00"s, Likeness::archive},
        {"7z", "7z\xbc\xaf\x27\x1c\x00\x04"s, Likeness::archive},
        {"RAR", "Rar!\x1a\x07\x01\x00"s, Likeness::archive},
        {"bzip2", "BZh91AY&SY"s, Likeness::archive},
        {"xz",
            "\xfd"
            "7zXZ\0"s,
            Likeness::archive},
        {"tar", tar, Likeness::archive},
        {"an A record", "APEL0A7FLIGHT:1\r\n"s, Likeness::other_ending},
        {"another maker's A record", "AXYZABC\n"s, Likeness::other_ending},
        {"an A record after a byte-order mark",
            "\xEF\xBB\xBF"
            "APEL0A7\r\n"s,
            Likeness::other_ending},
        {"an A record cut short", "APEL0A"s, Likeness::none},
        {"a sentence", "A note, not a log"s, Likeness::none},
        {"lower-case letters", "Apel0a7\r\n"s, Likeness::none},
        {"an H record first", "HFDTE150826\r\n"s, Likeness::none},
        {"a ZIP header cut short", "PK\x03"s, Likeness::none},
        {"nothing", ""s, Likeness::none},
        {"a tar mark at the wrong place", std::string(100, '\0') + "ustar", Likeness::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The size goes along because the bytes may hold zeros: the ZIP header row is six bytes
        // long and ends in one.
        EXPECT_EQ(bytes_likeness(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.likeness);
    }
}

}

}
