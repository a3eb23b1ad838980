// SPDX-License-Identifier: ISC

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vali {

// What the access log says of one request. Text from the peer is written
// through printable(), so one request stays on one line.
struct AccessRecord {
    std::chrono::system_clock::time_point time;
    std::string peer;
    std::string method;
    std::string path;
    // 0 when no answer was sent.
    unsigned status = 0;
    std::string verdict;
    std::uint64_t bytes = 0;
    std::uint64_t milliseconds = 0;
    // The request's id, which the API's answers carry too.
    std::string ref;
};

// One line: time (UTC), peer, method, path, status, verdict, body bytes,
// milliseconds, request id, separated by spaces, "-" for what is unknown.
std::string access_log_line(const AccessRecord& record);

// Writes the line to standard error in one write, so that lines from
// different threads never mix.
void write_access_log(const AccessRecord& record);

}
