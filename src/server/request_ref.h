// SPDX-License-Identifier: ISC

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vali {

// Where request ids come from: a random number for this run of the server,
// so that ids of two runs do not meet in one log, and a count.
struct RequestRefs {
    std::uint32_t run = 0;
    std::atomic<std::uint64_t> count{0};
};

// Picks the run's number.
void start_request_refs(RequestRefs& refs);

// The next id, "RUN-COUNT" with RUN in 8 hex digits.
std::string next_request_ref(RequestRefs& refs);

}
