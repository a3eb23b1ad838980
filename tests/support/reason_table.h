// SPDX-License-Identifier: ISC

#pragma once

#include <string>
#include <vector>

namespace vali {

// A log for each reason a log in memory can fail with, and a valid one, as
// the report's tests make them, signed with the test keys.
struct ReasonLog {
    const char* why;
    // A file name for the log, saying what it is.
    const char* name;
    std::string bytes;
    // The reason's code; "" for the valid log.
    const char* reason;
};

std::vector<ReasonLog> reason_table();

}
