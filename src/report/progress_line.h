// SPDX-License-Identifier: ISC

#pragma once

#include <chrono>
#include <cstdint>

namespace vali {

// A progress line on standard error, drawn over itself, for a terminal only.
struct ProgressLine {
    bool enabled = false;
    bool visible = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;
    // Bytes of the logs done.
    std::uint64_t bytes = 0;
};

// Enables the line when standard error is a terminal.
void start_progress(ProgressLine& progress);

// Draws the line, unless it is on show and was drawn a moment ago; a total of
// 0 is unknown.
void show_progress(ProgressLine& progress, std::uint64_t done, std::uint64_t total, std::uint64_t failed);

// Leaves the cursor at the start of an empty line where the progress line was.
void erase_progress(ProgressLine& progress);

}
