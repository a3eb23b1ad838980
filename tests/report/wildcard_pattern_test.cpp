// SPDX-License-Identifier: ISC

#include "wildcard_pattern.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vali {

namespace {

struct PatternCase {
    std::string_view argument;
    bool pattern;
};

TEST(WildcardPattern, TellsAPatternFromAPath)
{
    const PatternCase cases[] = {
        {"logs/none*.igc", true},
        {"..\\wl\\*.nomatch", true},
        {"flight?.igc", true},
        {"*", true},
        {"flight.igc", false},
        {"C:\\uploads\\flight.igc", false},
        {"", false},
        {"\\\\?\\C:\\uploads\\flight.igc", false},
        {"\\\\.\\C:\\uploads\\flight.igc", false},
        {"//?/C:/uploads/flight.igc", false},
        {"\\\\?\\C:\\uploads\\*.igc", true},
        {"\\\\?", true},
        {"a\\\\?\\b.igc", true},
    };
    // The argument is printed on failure, as the loop alone would not tell which row broke.
    for (const PatternCase& c : cases)
        EXPECT_EQ(is_wildcard_pattern(c.argument), c.pattern) << c.argument;
}

}

}
