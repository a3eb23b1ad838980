// SPDX-License-Identifier: ISC

#pragma once

#include "path_list.h"
#include "verdict.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vali {

struct LogCheck {
    LogPath log;
    Verdict verdict;
    // The size of the log, when it was asked for.
    std::uint64_t bytes = 0;
};

// How far the list of logs is known when a check is delivered.
struct ListProgress {
    std::uint64_t taken = 0;
    // Whether `taken` is all there are.
    bool complete = false;
};

// Takes logs from `next` until it returns false and checks each with `check`
// on `jobs` threads, and hands each to `deliver` in the order `next` gave
// them. At most `window` logs are taken and not yet delivered. Once `deliver`
// returns false no more logs are taken or delivered. `next` and `deliver` run
// on the calling thread.
void check_in_order(std::size_t jobs, std::size_t window, const std::function<bool(LogCheck&)>& next,
    const std::function<void(LogCheck&)>& check, const std::function<bool(const LogCheck&, ListProgress)>& deliver);

}
