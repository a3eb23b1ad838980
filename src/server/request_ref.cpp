// SPDX-License-Identifier: ISC

#include "request_ref.h"

#include <sys/random.h>

#include <chrono>
#include <cstdio>

namespace vali {

// Draws a number for this run, then joins it to an atomic counter to make ids. start_request_refs
// must finish before threads share refs, because run is a plain field.
void start_request_refs(RequestRefs& refs)
{
    std::uint32_t run = 0;
    // Without the system's randomness the clock still tells runs apart.
    if (getrandom(&run, sizeof run, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof run))
        run = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    refs.run = run;
}

std::string next_request_ref(RequestRefs& refs)
{
    // fetch_add returns the count before the addition, so the first id ends in 1 and concurrent
    // callers get different numbers.
    const std::uint64_t number = refs.count.fetch_add(1) + 1;
    char text[sizeof "ffffffff-18446744073709551615"];
    const int length = std::snprintf(
        text, sizeof text, "%08x-%llu", static_cast<unsigned>(refs.run), static_cast<unsigned long long>(number));
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}
